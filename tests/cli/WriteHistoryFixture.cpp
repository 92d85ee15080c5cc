// Writes the tests' hand-made shift history (support/HistoryFixture.h) to the path given, so
// the READMEs' examples over `station.sqlite` read the very file the tests work by hand.
#include "support/HistoryFixture.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.sqlite\n", argv[0]);
        return 2;
    }
    if (!kp::testsupport::ShiftFixture().Write(argv[1])) {
        std::fprintf(stderr, "%s: cannot write the history fixture\n", argv[1]);
        return 1;
    }
    return 0;
}
