// The rix program: the library's run, then the one orderly exit.
#include "base/run.h"
#include "driver/driver.h"

int main(int argument_count, char** argument_vector) {
  end_run(rix_main(argument_count, argument_vector));
}
