// Runs update histories (history_sim.h) from consecutive seeds for a given time, and prints the
// histories per second and the first seed of each kind of violation, with its history.
//
//   history_soak --seconds N [--seed S] [--quiet]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/update/history/history_sim.h"

int main(int argc, char** argv) {
    double seconds = 60;
    uint64_t seed = 1;
    bool quiet = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 0);
        } else if (strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else {
            fprintf(stderr, "usage: history_soak --seconds N [--seed S] [--quiet]\n");
            return 2;
        }
    }
    typedef std::chrono::steady_clock Clock;
    Clock::time_point start = Clock::now();
    std::map<std::string, uint64_t> kinds;  // kind of violation -> first seed
    std::map<std::string, uint64_t> counts;
    uint64_t histories = 0, failed = 0, first = seed;
    double elapsed = 0;
    while (elapsed < seconds) {
        HistoryResult result = RunHistory(seed, kFullHistory);
        histories++;
        if (!result.passed) {
            failed++;
            std::string kind = ViolationKind(result.violation);
            if (counts[kind]++ == 0) {
                kinds[kind] = seed;
                printf("seed %llu: %s\n", (unsigned long long)seed, result.violation.c_str());
                if (!quiet) printf("%s\n", result.history.c_str());
                fflush(stdout);
            }
        }
        seed++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    printf("%llu histories (seeds %llu to %llu) in %.1f s: %.1f histories/s, %llu failed\n",
           (unsigned long long)histories, (unsigned long long)first, (unsigned long long)(seed - 1),
           elapsed, histories / elapsed, (unsigned long long)failed);
    for (const auto& k : kinds) {
        printf("  %llu x %s (first seed %llu)\n", (unsigned long long)counts[k.first],
               k.first.c_str(), (unsigned long long)k.second);
    }
    return failed ? 1 : 0;
}
