// Runs update histories (history_sim.h) from consecutive seeds for a given time, and prints the
// histories per second and the first seed of each kind of violation, with its history.
//
//   history_soak --seconds N [--seed S] [--quiet] [--all] [--runs N] [--no-faults] [--no-kills]
//                [--no-cancels] [--no-actors] [--no-drives] [--no-small-drive] [--no-letter-gone]
//
// The --no-... options leave a part of the generator out: to shrink a failing history (fewer runs,
// fewer faults), or to go on past a known fault without meeting it at every seed. --seconds 0
// runs the one history of --seed and prints it whole.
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
    bool quiet = false, all = false;
    HistoryLimits limits = kFullHistory;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 0);
        } else if (strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            limits.maxRuns = (uint32_t)atoi(argv[++i]);
        } else if (strcmp(argv[i], "--no-faults") == 0) {
            limits.faults = false;
        } else if (strcmp(argv[i], "--no-kills") == 0) {
            limits.kills = false;
        } else if (strcmp(argv[i], "--no-cancels") == 0) {
            limits.cancels = false;
        } else if (strcmp(argv[i], "--no-actors") == 0) {
            limits.actors = false;
        } else if (strcmp(argv[i], "--no-drives") == 0) {
            limits.drives = false;
        } else if (strcmp(argv[i], "--no-small-drive") == 0) {
            limits.smallDrive = false;
        } else if (strcmp(argv[i], "--no-letter-gone") == 0) {
            limits.letterGone = false;
        } else if (strcmp(argv[i], "--all") == 0) {
            all = true;  // every failing seed, one line each
        } else {
            fprintf(stderr,
                    "usage: history_soak --seconds N [--seed S] [--quiet] [--all] [--runs N]\n"
                    "  [--no-faults] [--no-kills] [--no-cancels] [--no-actors] [--no-drives]\n"
                    "  [--no-small-drive] [--no-letter-gone]\n");
            return 2;
        }
    }
    typedef std::chrono::steady_clock Clock;
    Clock::time_point start = Clock::now();
    std::map<std::string, uint64_t> kinds;  // kind of violation -> first seed
    std::map<std::string, uint64_t> counts;
    uint64_t histories = 0, failed = 0, first = seed;
    double elapsed = 0;
    if (seconds <= 0) {
        // One history, printed whole: the replay of a seed with the same options.
        HistoryResult result = RunHistory(seed, limits);
        printf("%s%s\n", result.history.c_str(),
               result.passed ? "passed" : result.violation.c_str());
        return result.passed ? 0 : 1;
    }
    while (elapsed < seconds) {
        HistoryResult result = RunHistory(seed, limits);
        histories++;
        if (!result.passed) {
            failed++;
            std::string kind = ViolationKind(result.violation);
            if (all) printf("seed %llu: %s\n", (unsigned long long)seed, result.violation.c_str());
            if (counts[kind]++ == 0 && !all) {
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
