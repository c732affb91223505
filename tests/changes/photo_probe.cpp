// Prints the "EXIF Date Taken" value of the photo named by its argument, then
// why photo values cannot be read (an empty line when they can).
#include <iostream>

#include "changes/metadata.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::cout << changes::metadata_value("EXIF Date Taken", argv[1]) << '\n'
            << changes::photo_reader_problem() << '\n';
  return 0;
}
