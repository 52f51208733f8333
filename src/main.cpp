// Process entry: the tool takes no arguments and reads no environment.
#include "entry_table.h"

int main() {
    Failure failure;
    return run_conversion(failure);
}
