// Generated scripts and texts for the tests that compare two ways of
// running one program.
#pragma once

#include <random>
#include <string>

namespace library_support {

// Scripts and texts over a small alphabet, so that patterns match often,
// and with the shapes the fast paths look for: literals, sets, anchors,
// line numbers, `$`, ranges, negation, blocks and `y`, runs of one
// character or set, many `/word/p`, and lines past 4,000 characters.
// Branches only jump forward, so no script loops, and D never follows or
// precedes a G (the two loop).
class generator {
 public:
  explicit generator(unsigned seed) : random_(seed) {}

  // Only commands and addresses whose effect on a line is decided by that
  // line, its number and the flag of the last `s`, as a run in pieces
  // takes them; `w` writes to `file` when it is not empty.
  generator(unsigned seed, std::string file) : random_(seed), line_local_(true), file_(std::move(file)) {}

  std::string script() {
    std::string text;
    const int commands = 1 + pick(4);
    for (int i = 0; i < commands; ++i) {
      if (!text.empty()) text += '\n';
      text += command(i == commands - 1);
    }
    if (labelled_) text += "\n:end";
    labelled_ = appended_ = deleted_ = false;
    return text;
  }

  // A script of the commands that lines without their literals can go
  // through untouched, so that lines are passed or dropped in bulk: pattern
  // addresses plain or negated, ranges, blocks, branches forward, d, and
  // unaddressed s; or many commands `/word/p`.
  std::string passable_script() {
    if (pick(4) == 0) {
      std::string text;
      const int commands = 1 + pick(199);
      for (int i = 0; i < commands; ++i) {
        if (i > 0) text += '\n';
        text += slashed(word());
        text += 'p';
      }
      return text;
    }
    std::string text;
    const int commands = 1 + pick(4);
    for (int i = 0; i < commands; ++i) {
      if (!text.empty()) text += '\n';
      std::string where = slashed(word());
      if (pick(4) == 0) {
        where += ',';
        where += slashed(word());
      }
      if (pick(2) == 0) where += "!";
      switch (pick(8)) {
        case 6: text += where + squeeze(); break;
        case 0: text += where + "d"; break;
        case 1: text += where + "{\n" + slashed(word()) + "!d\ns/a/Z/g\n}"; break;
        case 2: text += where + "b end"; labelled_ = true; break;
        case 3: text += where + "b"; break;
        case 4: text += "s/" + word() + "/<&>/"; break;
        case 5: text += where + "s/" + pattern() + "/Z/"; break;
        default: text += where + "p"; break;
      }
    }
    if (labelled_) text += "\n:end\ns/b/B/";
    labelled_ = false;
    return text;
  }

  std::string input() {
    std::string text;
    const int lines = pick(40);
    for (int i = 0; i < lines; ++i) {
      const int length = pick(10) == 0 ? 300 + pick(4000) : pick(12);
      for (int j = 0; j < length; ++j) text += "abcab xy\t.A"[pick(11)];
      // A NUL ends a line's text but not the line.
      if (line_local_ && pick(25) == 0) text += '\0';
      if (i + 1 < lines || pick(3) != 0) text += '\n';
    }
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string pattern() {
    static const char* const pieces[] = {"a", "b", "ab", "ca", "x", "[ab]", "[^a ]", ".", "a*", "b*", "[xy]*",
                                         " ", "\\.", "\\(a\\)", "\\(b*\\)", "[Aa]", "[ \t]*", "[a-c]"};
    std::string text = pick(6) == 0 ? "^" : "";
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) text += pieces[pick(sizeof pieces / sizeof *pieces)];
    if (pick(6) == 0) text += "$";
    return text;
  }

  // A run of one character or of a set's members, global or not, squeezed
  // to its least length or replaced.
  std::string squeeze() {
    static const char* const runs[] = {"  *", "aa*", "xxx*", "[ab][ab]*", "b\\+", "\t\t*"};
    static const char* const replacements[] = {" ", "a", "xx", "_", "<&>", ""};
    static const char* const flags[] = {"g", "g", "", "2", "gp", "3g"};
    return std::string("s/") + runs[pick(6)] + "/" + replacements[pick(6)] + "/" + flags[pick(6)];
  }

  // "/text/", a piece at a time (see address()).
  static std::string slashed(const std::string& text) {
    std::string result(1, '/');
    result += text;
    result += '/';
    return result;
  }

  // A literal for passing lines: rare in the inputs, so that stretches of
  // lines lack it, or common.
  std::string word() {
    static const char* const words[] = {"ab", "ca", "x", "xy", "b.", "a\\.", "cab", "y"};
    return words[pick(sizeof words / sizeof *words)];
  }

  std::string address() {
    switch (pick(6)) {
      case 0: return std::to_string(1 + pick(30));
      case 1: return "$";
      case 2: {
        // Built a piece at a time: g++ 12 warns wrongly of an overlap in
        // "/" + text + "/".
        std::string text(1, '/');
        text += pattern();
        text += '/';
        return text;
      }
      default: return "";
    }
  }

  std::string addresses() {
    std::string first = address();
    // In pieces, a range between line numbers is most often settled by the
    // number of a piece's first line; any other is guessed at a border.
    if (line_local_ && !first.empty() && first[0] >= '0' && first[0] <= '9' && pick(3) == 0) {
      first += ',';
      first += pick(3) == 0 ? std::string("$") : std::to_string(1 + pick(60));
    } else if (!first.empty() && pick(4) == 0) {
      std::string second = address();
      if (!second.empty()) first += "," + second;
    }
    if (!first.empty() && pick(4) == 0) first += "!";
    return first;
  }

  std::string command(bool last) {
    const std::string where = addresses();
    if (line_local_) {
      switch (pick(8)) {
        case 0: return where + (file_.empty() ? "p" : "w " + file_);
        case 1: return where + "s/" + pattern() + "/W/w " + (file_.empty() ? "/dev/stdout" : file_);
        case 2: return where + "a\\\nappended";
        case 3: return where + "i\\\ninserted";
        case 4: return where + "c\\\nchanged";
        case 5: return where + "L";
        case 6:
          labelled_ = true;
          return where + "T end";
        default: break;
      }
    }
    switch (pick(18)) {
      case 15: return where + squeeze();
      // A plain string for one of its length: overwritten in place, also
      // over a full pattern space.
      case 16: return where + (pick(2) == 0 ? "s/ab/ba/g" : "s/a/x/g");
      case 0: return where + "d";
      case 1: return where + "p";
      case 2: return where + "s/" + pattern() + "/<&>/g";
      case 3: return where + "s/" + pattern() + "/Z/";
      case 4: return where + "s/" + pattern() + "/[\\1]/2";
      case 5: return where + "y/abx/bay/";
      case 6: return where + "=";
      case 7: return where + "l";
      case 8: return where + "{\np\n}";
      case 9: return where + (line_local_ ? "P" : "N");
      case 10:
        if (line_local_) return where + "s/" + pattern() + "/&&/2";
        if (deleted_) return where + "h";
        appended_ = true;
        return where + "h;G";
      case 11:
        // D restarts the cycle without reading: after a G it would loop.
        if (appended_) return where + "x";
        deleted_ = true;
        return where + "D";
      case 12:
        if (last) return where + "q";
        labelled_ = true;
        return where + "b end";
      case 13:
        labelled_ = true;
        return where + "t end";
      case 14: return where + "P";
      default: return where + "s/" + pattern() + "//g";
    }
  }

  std::mt19937 random_;
  bool line_local_ = false;
  std::string file_;
  bool labelled_ = false;
  bool appended_ = false;
  bool deleted_ = false;
};

}  // namespace library_support
