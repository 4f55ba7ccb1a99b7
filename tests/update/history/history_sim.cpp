// The simulator of whole update histories (see history_sim.h).
//
// The world: game A in C:\Games\Hoshi (also spelt "c:\GAMES\hoshi", "C:\GAMES~1\HOSHI~1" and
// "S:\Hoshi", S: standing for C:\Games), game B in D:\Hoshi2 on a drive that may be not ready,
// the media in M:\. Each drive is NTFS-like or FAT-like for the whole history.
//
// What the simulator expects of a folder is kept as the last run's two sets over the planned
// names (old, new), whether that run passed its commit point (seen in the trace: the rename of
// ~vup-journal.txt to ~vup-done.txt returned), and whether recovery has settled it since. A run
// that is not followed by recovery alone leaves its folder unsettled: the next run's recovery,
// in whatever folder it runs, settles it, and its old set is then the set that recovery gives.
#include "tests/update/history/history_sim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "resfs/cp932_lower.h"
#include "tests/update/model_fs/model_file_system.h"
#include "update/core/perform_update.h"
#include "update/core/sum_file.h"
#include "update/core/update_commit.h"

const HistoryLimits kFullHistory = {4, true, true, true, true, true, true, true};

namespace {

// --- One seeded source of every choice ---

struct Rng {
    uint64_t state;
};
uint64_t Next(Rng* rng) {  // splitmix64
    uint64_t z = (rng->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
uint32_t Below(Rng* rng, uint32_t n) {
    return n ? (uint32_t)(Next(rng) % n) : 0;
}
bool Chance(Rng* rng, uint32_t percent) {
    return Below(rng, 100) < percent;
}

// --- The world ---

typedef std::map<std::string, std::string> Files;  // lower-cased full path -> bytes ("" folder)

const char* const kPlanned[] = {"vorlin.exe", "update.arc",      "data.arc",
                                "voice.arc",  "help\\index.htm", "help\\\x95\x5c.htm"};
const char* const kMediaNames[] = {"vorlin.bin", "update.arc",      "data.arc",
                                   "voice.arc",  "help\\index.htm", "help\\\x95\x5c.htm"};
const size_t kPlannedCount = sizeof kPlanned / sizeof kPlanned[0];

std::string Lower(std::string text) {
    if (!text.empty()) LowerCp932(&text[0]);
    return text;
}

// A file's bytes in media version `version` (0: the old game installed).
std::string Contents(size_t planned, uint32_t version) {
    static const size_t kSizes[] = {8, 5000, 70000, 20000, 9, 4};
    size_t size = kSizes[planned] + (planned == 2 ? 40000 * version : 64 * version);
    std::string text = std::string(kPlanned[planned]) + " v" + std::to_string(version) + ";";
    std::string bytes;
    while (bytes.size() < size) bytes += text;
    bytes.resize(size);
    return bytes;
}

struct Folder {
    const char* canonical;
    const char* spellings[4];
    uint32_t spellingCount;
    char drive;
    bool settled = true;  // no interrupted commit can be left: its game is `old`
    Files old, fresh;     // relative planned name (lower case) -> bytes, present ones only
    bool committed = false;
    bool fileByFile = false;
    bool saidNameTaken = false;     // its last run stopped with kGameNotRestored, kFailNameTaken
    bool renamedInstalled = false;  // a rename from or to an installed name since it was settled
    Files actorOwned;               // planned names another program or the player wrote meanwhile
};

struct Recorder {
    uint32_t callbacks = 0;
    uint32_t cancelAt = 0;  // 0: never
    UpdateRun* running = nullptr;
    ModelFileSystem* model = nullptr;
    std::vector<std::string> told;
    bool askedFileByFile = false;
};

void Callback(Recorder* r) {
    if (r->cancelAt && ++r->callbacks == r->cancelAt && r->running) r->running->cancelled = true;
}
void RecOpen(void* c, UpdateStage, uint64_t) {
    Callback((Recorder*)c);
}
void RecClose(void*) {}
void RecShowStep(void* c, UpdateStep) {
    Callback((Recorder*)c);
}
void RecBeginFile(void* c, const char*, uint64_t) {
    Callback((Recorder*)c);
}
void RecAdvance(void* c, uint64_t, uint64_t) {
    Callback((Recorder*)c);
}
void RecWait(void* c, uint32_t ms, const bool*) {
    ModelWait(((Recorder*)c)->model, ms);
}
void RecTell(void* c, UpdateNotice notice, const char*) {
    static const char* const kNames[] = {"recovered", "was partly", "side file left"};
    ((Recorder*)c)->told.push_back(kNames[notice]);
}
bool RecAskFileByFile(void* c, uint64_t, uint64_t) {
    ((Recorder*)c)->askedFileByFile = true;
    return true;
}

struct World {
    ModelFileSystem model;
    Rng rng;
    HistoryLimits limits;
    Recorder recorder;
    UpdateProgress progress;
    Folder folders[2];
    Files others;  // what the launcher must leave as it is: every other file on every drive
    std::string history, violation;
    uint32_t mediaVersion = 0;
    uint32_t runs = 0;
    bool traced = false;  // every operation of the update goes into the history too
};

void Log(World* w, const std::string& line) {
    w->history += line + "\n";
}

void Violate(World* w, const std::string& what) {
    if (w->violation.empty()) w->violation = what;
}

bool IsSidePath(const std::string& lowerPath) {
    return lowerPath.find("\\~vup") != std::string::npos;
}

std::string FolderKey(const Folder& f) {
    return Lower(f.canonical);
}

// Whether the launcher may change `lowerPath`: a side file or stage folder, a planned name of
// either game, or the help folder an update makes.
bool IsLaunchers(const World* w, const std::string& lowerPath) {
    if (IsSidePath(lowerPath)) return true;
    for (const Folder& f : w->folders) {
        std::string prefix = FolderKey(f) + "\\";
        if (lowerPath.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = lowerPath.substr(prefix.size());
        if (rest == "help\\") return true;
        for (const char* name : kPlanned) {
            if (rest == Lower(name)) return true;
        }
    }
    return false;
}

Files Drives(const World* w) {
    Files all;
    for (const char* root : {"C:\\", "D:\\", "M:\\"}) {
        for (const auto& e : ModelSnapshot(&w->model, root)) all[Lower(root + e.first)] = e.second;
    }
    return all;
}

Files Others(const World* w) {
    Files kept;
    for (const auto& e : Drives(w)) {
        if (!IsLaunchers(w, e.first)) kept.insert(e);
    }
    return kept;
}

// The planned names of `f` as they are now.
Files GameOf(const World* w, const Folder& f) {
    Files game;
    for (const char* name : kPlanned) {
        std::string bytes;
        std::string path = std::string(f.canonical) + "\\" + name;
        if (ModelReadFile(&w->model, path.c_str(), &bytes)) game[Lower(name)] = bytes;
    }
    return game;
}

Files MediaSet(uint32_t version) {
    Files set;
    for (size_t i = 0; i < kPlannedCount; i++) set[Lower(kPlanned[i])] = Contents(i, version);
    return set;
}

// Something other than the launcher changes the disk: what it changes joins what the launcher
// must leave alone.
void AsOther(World* w, const std::function<void()>& act) {
    Files before = Others(w);
    act();
    Files after = Others(w);
    for (const auto& e : before) {
        if (!after.count(e.first)) w->others.erase(e.first);
    }
    for (const auto& e : after) {
        auto b = before.find(e.first);
        if (b == before.end() || b->second != e.second) w->others[e.first] = e.second;
    }
}

void PutMedia(World* w, uint32_t version, bool sealed) {
    AsOther(w, [&] {
        for (size_t i = 0; i < kPlannedCount; i++) {
            ModelAddFile(&w->model, (std::string("M:\\") + kMediaNames[i]).c_str(),
                         Contents(i, version));
        }
        std::string sum;
        if (sealed) {
            std::vector<SumEntry> entries;
            for (size_t i = 0; i < kPlannedCount; i++) {
                std::string bytes = Contents(i, version);
                SumEntry e = {};
                e.digest = ComputeSumDigest(bytes.data(), bytes.size());
                e.size = bytes.size();
                snprintf(e.name, sizeof e.name, "%s", kMediaNames[i]);
                entries.push_back(e);
            }
            char* text = nullptr;
            size_t length = 0;
            if (FormatSumFile(entries.data(), (uint32_t)entries.size(), &text, &length) == kSumOk) {
                ModelAddFile(&w->model, "M:\\update.sum", std::string(text, length));
            }
            free(text);
        } else if (ModelExists(&w->model, "M:\\update.sum")) {
            ModelRemove(&w->model, "M:\\update.sum");
        }
    });
}

// --- Checks ---

std::string Describe(const Files& files) {
    std::string text;
    for (const auto& e : files) {
        text +=
            " " + e.first + "=" + std::to_string(e.second.size()) + ":" + e.second.substr(0, 14);
    }
    return text.empty() ? " (none)" : text;
}

// Whether `game` is `expected` on every planned name another program did not write.
bool SameGame(const Folder& f, const Files& game, const Files& expected) {
    for (const char* name : kPlanned) {
        std::string key = Lower(name);
        if (f.actorOwned.count(key)) continue;
        auto a = game.find(key), b = expected.find(key);
        bool aThere = a != game.end(), bThere = b != expected.end();
        if (aThere != bThere || (aThere && a->second != b->second)) return false;
    }
    return true;
}

// Each planned name old or new on its own (the one-at-a-time order).
bool EachOldOrNew(const Folder& f, const Files& game) {
    for (const char* name : kPlanned) {
        std::string key = Lower(name);
        if (f.actorOwned.count(key)) continue;
        auto now = game.find(key), o = f.old.find(key), n = f.fresh.find(key);
        bool isOld = (now == game.end()) == (o == f.old.end()) &&
                     (now == game.end() || now->second == o->second);
        bool isNew = now != game.end() && n != f.fresh.end() && now->second == n->second;
        if (!isOld && !isNew) return false;
    }
    return true;
}

bool Exists(const World* w, const Folder& f, const char* name) {
    return ModelExists(&w->model, (std::string(f.canonical) + "\\" + name).c_str());
}

// Files another program wrote under planned names are still there, byte for byte.
void CheckActorFiles(World* w, const Folder& f, const char* when) {
    Files game = GameOf(w, f);
    for (const auto& e : f.actorOwned) {
        auto now = game.find(e.first);
        if (now == game.end() || now->second != e.second) {
            Violate(w, std::string("(b) ") + when + ": another program's " + f.canonical + "\\" +
                           e.first + " was removed or changed");
        }
    }
}

// Every old file's bytes still somewhere under the folder: at its name or as a backup.
void CheckOldBytesKept(World* w, const Folder& f, const char* when) {
    if (f.committed) return;
    std::multiset<std::string> held;
    for (const auto& e : ModelSnapshot(&w->model, f.canonical)) held.insert(e.second);
    for (const auto& e : f.old) {
        if (!held.count(e.second)) {
            Violate(w, std::string("(b) ") + when + ": the old " + f.canonical + "\\" + e.first +
                           " is lost");
        }
    }
}

void CheckOthers(World* w, const char* when) {
    Files now = Others(w);
    if (now == w->others) return;
    for (const auto& e : w->others) {
        auto n = now.find(e.first);
        if (n == now.end()) {
            Violate(w, std::string("(a) ") + when + ": " + e.first + " was removed");
            return;
        }
        if (n->second != e.second) {
            Violate(w, std::string("(a) ") + when + ": " + e.first + " was changed");
            return;
        }
    }
    for (const auto& e : now) {
        if (!w->others.count(e.first)) {
            Violate(w, std::string("(a) ") + when + ": " + e.first + " appeared");
            return;
        }
    }
}

// Every journal of a commit that may need its undo is named by a registry note, so that an update
// pointed at any folder finds it (b). A committed journal (~vup-done.txt) needs none: its note
// goes at the commit point, and what it leaves is only side files to clear away.
void CheckNotes(World* w, bool powerCut) {
    for (const Folder& f : w->folders) {
        if (!Exists(w, f, "~vup-journal.txt")) continue;
        bool noted = false;
        for (const std::string& note : w->model.commitNotes) {
            for (uint32_t i = 0; i < f.spellingCount; i++) {
                noted = noted || Lower(note) == Lower(f.spellings[i]);
            }
        }
        if (!noted) {
            Violate(w, std::string("(b) a journal in ") + f.canonical +
                           " that no registry note names" + (powerCut ? " after a power cut" : ""));
        }
    }
}

// The folder after recovery alone, whose result was `result` (b).
void CheckRecovered(World* w, Folder* f, RecoveryResult result) {
    const char* when = "after recovery alone";
    CheckActorFiles(w, *f, when);
    Files game = GameOf(w, *f);
    bool journal = Exists(w, *f, "~vup-journal.txt") || Exists(w, *f, "~vup-done.txt");
    if (result == kInterruptedUpdateNotUndone || result == kJournalNotLookedAt) {
        // The journal stays for a later update; nothing of the old game may be lost meanwhile.
        CheckOldBytesKept(w, *f, when);
        if (result == kInterruptedUpdateNotUndone && !journal) {
            Violate(w, std::string("(b) ") + when + ": not undone, but no journal left in " +
                           f->canonical);
        }
        return;
    }
    if (journal) {
        std::string left;
        for (const auto& e : ModelSnapshot(&w->model, f->canonical)) {
            if (IsSidePath("\\" + Lower(e.first)) || e.first.compare(0, 5, "help\\") == 0) {
                left += " " + e.first;
            }
        }
        Violate(w, std::string("(b) ") + when + ": a journal left in " + f->canonical + ";" + left);
    }
    bool whole = f->committed ? SameGame(*f, game, f->fresh) : SameGame(*f, game, f->old);
    if (f->fileByFile) {
        whole =
            EachOldOrNew(*f, game) && (SameGame(*f, game, f->old) || SameGame(*f, game, f->fresh) ||
                                       Exists(w, *f, "~vup-partly.txt"));
    }
    if (!whole) {
        Violate(w, std::string("(b) ") + when + ": " + f->canonical + " holds neither set (" +
                       (f->committed ? "committed" : "not committed") + "):" + Describe(game) +
                       " old:" + Describe(f->old) + " new:" + Describe(f->fresh));
    }
    // A planned name another program took while its old file was aside: the old file cannot go
    // back, so it must be kept and the player told.
    for (const auto& e : f->actorOwned) {
        if (f->committed || !f->old.count(e.first) || f->old.at(e.first) == e.second) continue;
        CheckOldBytesKept(w, *f, when);
        if (!f->saidNameTaken) {
            Violate(w, std::string("(b) ") + when + ": the old " + f->canonical + "\\" + e.first +
                           " cannot go back, and the player was not told");
        }
    }
}

RecoveryResult RecoverAlone(World* w, Folder* f) {
    UpdateRun run;
    BeginUpdateRun(&run, &w->model.fs, &w->progress, f->canonical, "vorlin.exe");
    run.runId = (uint32_t)Next(&w->rng) | 1;
    if (w->traced) {
        w->model.beforeOperation = [w](uint32_t operation, const char* name,
                                       const std::string& path) {
            Log(w, "    #" + std::to_string(operation) + " " + name + " " + path);
        };
    }
    RecoveryResult result = RecoverInterruptedUpdate(&run);
    w->model.beforeOperation = nullptr;
    EndUpdateRun(&run);
    ModelEndProcess(&w->model);
    static const char* const kResults[] = {"none", "undone", "finished", "NOT UNDONE",
                                           "not looked at"};
    Log(w, std::string("  recovery alone in ") + f->canonical + ": " + kResults[result]);
    return result;
}

// --- A run and what happens during it ---

// What other programs do during a run, at operation `at` (counted from the run's first).
enum ActorKind : uint8_t {
    kMakeFile,       // the player's own file in the install folder
    kRemoveFile,     // ... removed
    kRenameFile,     // ... renamed
    kHoldFile,       // any file of the install folder held for a while, or its name denied
    kStaleSideFile,  // a side file another update left (the launcher's to clear away)
    kDriveNotReady,  // the install folder's drive not ready, for a while
    kActorKinds
};
const char* const kActorNames[] = {"make", "remove",          "rename",
                                   "hold", "stale side file", "drive not ready"};

struct Plan {
    uint32_t first = 0;  // the operation before the run's first
    std::map<uint32_t, ActorKind> actors;
    uint32_t readyAgainAt = 0;  // the drive not ready comes back at this operation
    bool registryFails = false;
    bool retake = false;         // re-create an installed name the update moved aside
    bool addUnderAdded = false;  // the player's own voice.arc, while the update adds one
    uint32_t addAt = 0;
    // The update has asked the install folder's free space: its plan is made, and a voice.arc
    // made from now on is not one it knows of.
    bool planned = false;
    std::string commitTo;  // a rename to ~vup-done.txt just called: did it return?
    std::string spelling;  // the install folder as the run names it
};

// The player's files: a few names in and around the install folder.
std::string PlayerFile(World* w, const Folder& f) {
    static const char* const kNames[] = {"save\\slot1.dat", "save\\slot2.dat", "readme.txt",
                                         "help\\notes.htm", "mods\\x.arc"};
    return std::string(f.canonical) + "\\" + kNames[Below(&w->rng, 5)];
}

void Act(World* w, Folder* f, ActorKind kind, uint32_t at) {
    ModelFileSystem* m = &w->model;
    std::string line = "  +" + std::to_string(at) + " " + kActorNames[kind];
    switch (kind) {
        case kMakeFile: {
            std::string path = PlayerFile(w, *f);
            std::string bytes = "player " + std::to_string(Next(&w->rng) % 1000);
            AsOther(w, [&] { ModelWrite(m, path.c_str(), bytes); });
            line += " " + path;
            break;
        }
        case kRemoveFile: {
            std::string path = PlayerFile(w, *f);
            AsOther(w, [&] { ModelRemove(m, path.c_str()); });
            line += " " + path;
            break;
        }
        case kRenameFile: {
            std::string from = PlayerFile(w, *f), to = PlayerFile(w, *f);
            AsOther(w, [&] { ModelRename(m, from.c_str(), to.c_str(), kFsReplace); });
            line += " " + from + " > " + to;
            break;
        }
        case kHoldFile: {
            // Any name now in the install folder: an installed file, a draft, a backup, the lock.
            Files all = ModelSnapshot(m, f->canonical);
            if (all.empty()) break;
            auto it = all.begin();
            std::advance(it, Below(&w->rng, (uint32_t)all.size()));
            std::string path = std::string(f->canonical) + "\\" + it->first;
            if (!path.empty() && path.back() == '\\') path.pop_back();
            uint64_t until = m->nowMs + 1 + Below(&w->rng, 30000);
            if (Chance(&w->rng, 25)) {
                ModelDeny(m, path.c_str(), until, 0);
                line += " denied";
            } else {
                uint32_t share = Chance(&w->rng, 50) ? (uint32_t)kFsShareRead : 0u;
                ModelHoldUntil(m, path.c_str(), kFsRead, share, until);
            }
            line += " " + path + " until " + std::to_string(until);
            break;
        }
        case kStaleSideFile: {
            char name[64];
            snprintf(name, sizeof name, "\\~vup%08x%08x.new", (unsigned)(Next(&w->rng) | 1),
                     (unsigned)Below(&w->rng, 4));
            std::string path = f->canonical + std::string(name);
            ModelWrite(m, path.c_str(), "stale");
            line += " " + path;
            break;
        }
        case kDriveNotReady: {
            FsError error = Chance(&w->rng, 50) ? kFsDeviceError : kFsPathNotFound;
            if (!w->limits.letterGone) error = kFsDeviceError;
            ModelSetDriveReady(m, f->drive, error);
            line += std::string(" ") + f->drive + ": " +
                    (error == kFsDeviceError ? "(not ready)" : "(letter gone)");
            break;
        }
        case kActorKinds:
            break;
    }
    Log(w, line);
}

// Before each of the update's operations: whatever the plan has happen there.
void BeforeOperation(World* w, Folder* f, Plan* plan, uint32_t operation, const char* name,
                     const std::string& path) {
    ModelFileSystem* m = &w->model;
    uint32_t at = operation - plan->first;
    if (w->traced) {
        Log(w, "    +" + std::to_string(at) + " " + name + " " + path +
                   (m->failures.count(operation) ? " (fails)" : "") +
                   (m->crashAt && operation >= m->crashAt ? " (killed)" : ""));
    }
    if (!plan->commitTo.empty()) {
        if (ModelExists(m, plan->commitTo.c_str())) {
            f->committed = true;
            Log(w, "  +" + std::to_string(at - 1) + " passed the commit point");
        }
        plan->commitTo.clear();
    }
    static const char kDone[] = "\\~vup-done.txt";
    size_t doneLength = sizeof kDone - 1;
    if (strcmp(name, "rename") == 0 && path.find("~vup-journal.txt > ") != std::string::npos &&
        path.size() > doneLength && Lower(path.substr(path.size() - doneLength)) == kDone) {
        plan->commitTo = path.substr(path.find(" > ") + 3);
    }
    if (strcmp(name, "freeSpace") == 0 && !plan->planned) {
        // The run's recovery is over and its plan made: a file another program put under a
        // planned name before is the old file this update replaces.
        plan->planned = true;
        CheckActorFiles(w, *f, "as the plan was made");
        for (const auto& e : f->actorOwned) f->old[e.first] = e.second;
        f->actorOwned.clear();
    }
    if (strcmp(name, "rename") == 0) {
        // From or to a name of the game itself (not a side file): the commit touches the game.
        // The run names the folder as it was told to (a short name, a substituted drive).
        std::string lower = Lower(path), folder = Lower(plan->spelling) + "\\";
        size_t arrow = lower.find(" > ");
        if (arrow != std::string::npos) {
            for (const std::string& side : {lower.substr(0, arrow), lower.substr(arrow + 3)}) {
                if (!IsSidePath(side) && side.compare(0, folder.size(), folder) == 0) {
                    f->renamedInstalled = true;
                }
            }
        }
    }
    if (plan->registryFails &&
        (strcmp(name, "noteCommit") == 0 || strcmp(name, "dropCommitNote") == 0 ||
         strcmp(name, "notedCommits") == 0 || strcmp(name, "markUpdated") == 0) &&
        Chance(&w->rng, 50)) {
        m->failures[operation] = Chance(&w->rng, 50) ? kFsOther : kFsAccessDenied;
        Log(w, "  +" + std::to_string(at) + " registry fails: " + name);
    }
    auto actor = plan->actors.find(at);
    if (actor != plan->actors.end()) Act(w, f, actor->second, at);
    if (plan->readyAgainAt == at) {
        ModelSetDriveReady(m, f->drive, kFsOk);
        Log(w, "  +" + std::to_string(at) + " drive ready again");
    }
    if (plan->retake) {
        // An installed name the update has just moved aside, re-created by another program.
        for (const auto& e : f->old) {
            std::string target = std::string(f->canonical) + "\\" + e.first;
            if (ModelExists(m, target.c_str())) continue;
            std::string bytes = "other program's " + e.first;
            if (ModelWrite(m, target.c_str(), bytes) == kFsOk) {
                f->actorOwned[e.first] = bytes;
                Log(w, "  +" + std::to_string(at) + " re-created " + target);
            }
            plan->retake = false;
            break;
        }
    }
    if (plan->addUnderAdded && plan->planned && at >= plan->addAt) {
        std::string target = std::string(f->canonical) + "\\voice.arc";
        if (!ModelExists(m, target.c_str())) {
            std::string bytes = "the player's own voice.arc";
            if (ModelWrite(m, target.c_str(), bytes) == kFsOk) {
                f->actorOwned["voice.arc"] = bytes;
                Log(w, "  +" + std::to_string(at) + " the player's own " + target);
            }
        }
        plan->addUnderAdded = false;
    }
}

const FsError kFaultErrors[] = {kFsDiskFull, kFsHeld, kFsAccessDenied, kFsDeviceError, kFsOther};
const char* const kFaultNames[] = {"disk full", "held", "access denied", "device error", "other"};
const uint32_t kRunOperations = 260;  // about as many as a run takes; faults fall among them

// The outcome told, checked against the folder (c).
void CheckTold(World* w, Folder* f, const UpdateRun& run, UpdateOutcome outcome, bool anyTouched,
               const Files& atStart) {
    Files game = GameOf(w, *f);
    const char* when = "as the run ended";
    CheckActorFiles(w, *f, when);
    bool done = outcome == kUpdateDone || outcome == kUpdateNotRecorded;
    if (done && !SameGame(*f, game, f->fresh)) {
        Violate(w, std::string("(c) told done, but ") + f->canonical +
                       " is not the new set:" + Describe(game));
    }
    // Unchanged: as the run found it, or as its recovery of an earlier commit left it (old).
    bool unchangedTold =
        outcome == kUpdateRefused || (outcome == kUpdateStopped && run.game == kGameUnchanged);
    bool oldTold = outcome == kUpdateStopped && run.game == kGameRestored;
    if ((oldTold || (unchangedTold && !SameGame(*f, game, atStart))) &&
        !SameGame(*f, game, f->old)) {
        Violate(w, std::string("(c) told old (outcome ") + std::to_string(outcome) + ", game " +
                       std::to_string(run.game) + "), but " + f->canonical +
                       " is not the old set:" + Describe(game) + " old:" + Describe(f->old));
    }
    if (outcome == kUpdateStopped && run.game == kGamePartly && !Exists(w, *f, "~vup-partly.txt")) {
        Violate(w, "(c) told partly updated, but no record of the one-at-a-time order");
    }
    if (outcome == kUpdateStopped && run.game == kGameNotRestored) CheckOldBytesKept(w, *f, when);
    if (outcome == kUpdateRefused && run.refusal == kRefusedSealedFileMissing &&
        ModelExists(&w->model, (std::string("M:\\") + run.failedFile).c_str())) {
        Violate(w, std::string("(c) refused: the media is said to lack ") + run.failedFile +
                       ", which it carries");
    }
    for (const std::string& t : w->recorder.told) {
        if (t == "recovered" && !anyTouched) {
            Violate(w, "(c) told an interrupted update was undone, but none had touched a file");
        }
    }
}

// Whether an unsettled folder's interrupted commit has touched an installed file: its bytes tell,
// or a rename of an installed name since the folder was last settled (the new files may be the old
// ones byte for byte, or a later recovery that was itself interrupted may have put some back).
bool Touched(const World* w, const Folder& f) {
    if (f.settled || f.committed) return false;
    return !SameGame(f, GameOf(w, f), f.old) || f.renamedInstalled;
}

void OneRun(World* w, uint32_t index, bool last) {
    ModelFileSystem* m = &w->model;
    Rng* rng = &w->rng;
    const HistoryLimits& limits = w->limits;
    Folder* f = &w->folders[Chance(rng, 70) ? 0 : 1];
    const char* spelling = f->spellings[limits.drives ? Below(rng, f->spellingCount) : 0];
    uint32_t version = 1 + Below(rng, 3);
    bool sealed = Chance(rng, 50);
    PutMedia(w, version, sealed);
    // The player between runs: own files come and go, and one may be put under the name of a file
    // an update adds. Where an interrupted commit may still be undone it is the player's, which
    // that undo must leave; elsewhere it is simply the file the next update replaces.
    for (uint32_t n = Below(rng, 3); n > 0; n--) {
        Act(w, f, Chance(rng, 60) ? kMakeFile : kRemoveFile, 0);
    }
    Folder* g = &w->folders[Below(rng, 2)];
    std::string voice = std::string(g->canonical) + "\\voice.arc";
    if (limits.actors && Chance(rng, 15) && !ModelExists(m, voice.c_str())) {
        std::string bytes = "the player's voice.arc " + std::to_string(Below(rng, 100));
        if (ModelWrite(m, voice.c_str(), bytes) == kFsOk) {
            if (!g->settled) g->actorOwned["voice.arc"] = bytes;
            Log(w, "  the player's own " + voice);
        }
    }
    // A drive that stayed not ready comes back, or not.
    if (Chance(rng, 60)) ModelSetDriveReady(m, 'D', kFsOk);
    ModelSetDriveReady(m, 'C', kFsOk);

    // Whether this run's recovery finds a commit that touched the game, anywhere.
    bool anyTouched = false;
    for (const Folder& g : w->folders) anyTouched = anyTouched || Touched(w, g);
    // What this run's recovery will make of the folder, and so the run's old set.
    if (!f->settled && !f->fileByFile) {
        f->old = f->committed ? f->fresh : f->old;
    } else {
        f->old = GameOf(w, *f);
    }
    f->fresh = MediaSet(version);
    if (f->settled) f->renamedInstalled = false;
    f->committed = false;
    f->saidNameTaken = false;
    const Files atStart = GameOf(w, *f);
    if (f->settled) f->fileByFile = false;

    Plan plan;
    plan.first = m->operations;
    plan.spelling = spelling;
    std::string line = "run " + std::to_string(index) + ": " + spelling + ", media v" +
                       std::to_string(version) + (sealed ? " sealed" : "") + ", from operation " +
                       std::to_string(plan.first);
    ModelSetDrive(m, 'C', kModelDefaultCapacity, kModelDefaultCluster, false);
    if (limits.smallDrive && f->drive == 'C' && Chance(rng, 25)) {
        // Room for one file at a time, and perhaps not for all at once.
        uint64_t free = ModelFreeBytes(m, 'C');
        uint64_t room = 340 * 1024 + Below(rng, 160) * 1024;
        uint64_t capacity = kModelDefaultCapacity - free + room;
        ModelSetDrive(m, 'C', capacity, kModelDefaultCluster, false);
        line += ", " + std::to_string(room / 1024) + " KiB free";
    }
    if (limits.kills && Chance(rng, 40)) {
        m->crashAt = plan.first + 1 + Below(rng, kRunOperations);
        line += ", killed at +" + std::to_string(m->crashAt - plan.first);
    }
    if (limits.faults) {
        for (uint32_t n = Below(rng, 4); n > 0; n--) {
            uint32_t at = 1 + Below(rng, kRunOperations), kind = Below(rng, 5);
            m->failures[plan.first + at] = kFaultErrors[kind];
            line += ", " + std::string(kFaultNames[kind]) + " at +" + std::to_string(at);
        }
        plan.registryFails = Chance(rng, 20);
        if (plan.registryFails) line += ", registry failing";
    }
    w->recorder = Recorder();
    w->recorder.model = m;
    if (limits.cancels && Chance(rng, 15)) {
        w->recorder.cancelAt = 1 + Below(rng, 30);
        line += ", Cancel at callback " + std::to_string(w->recorder.cancelAt);
    }
    if (limits.actors) {
        for (uint32_t n = Below(rng, 4); n > 0; n--) {
            ActorKind kind = (ActorKind)Below(rng, limits.drives ? kActorKinds : kDriveNotReady);
            plan.actors[1 + Below(rng, kRunOperations)] = kind;
        }
        for (const auto& a : plan.actors) {
            if (a.second == kDriveNotReady && Chance(rng, 70)) {
                plan.readyAgainAt = a.first + 1 + Below(rng, 60);
            }
        }
        plan.retake = !f->old.empty() && Chance(rng, 15);
        plan.addUnderAdded = !f->old.count("voice.arc") && Chance(rng, 15);
        plan.addAt = 1 + Below(rng, kRunOperations);
        if (plan.retake) line += ", an installed name re-created when moved aside";
        if (plan.addUnderAdded) {
            line += ", the player's voice.arc at +" + std::to_string(plan.addAt);
        }
    }
    Log(w, line);

    m->beforeOperation = [w, f, &plan](uint32_t operation, const char* name,
                                       const std::string& path) {
        BeforeOperation(w, f, &plan, operation, name, path);
    };
    UpdateRun run;
    BeginUpdateRun(&run, &m->fs, &w->progress, spelling, "vorlin.exe");
    run.runId = (uint32_t)Next(rng) | 1;
    w->recorder.running = &run;
    UpdateOutcome outcome = PerformUpdate(&run);
    w->recorder.running = nullptr;
    // The last run's order says what recovery makes of the folder: an undo to that run's old set,
    // or, one file at a time, nothing (each file is old or new as it stands).
    f->fileByFile = run.fileByFile;
    UpdateRun ended = run;
    EndUpdateRun(&run);
    m->beforeOperation = nullptr;
    if (!plan.commitTo.empty() && ModelExists(m, plan.commitTo.c_str())) f->committed = true;
    bool killed = m->crashAt && m->operations >= m->crashAt;
    static const char* const kOutcomes[] = {"done", "refused", "stopped", "not recorded"};
    Log(w, "  -> " + std::string(kOutcomes[outcome]) + " (refusal " +
               std::to_string(ended.refusal) + ", failure " + std::to_string(ended.failure) +
               ", game " + std::to_string(ended.game) + (ended.fileByFile ? ", file by file" : "") +
               (killed ? ", killed" : "") +
               (ended.refusal == kRefusedNoRoom
                    ? ", needs " + std::to_string(ended.figures[0] / 1024) + " KiB or " +
                          std::to_string(ended.figures[1] / 1024) + " KiB one at a time, has " +
                          std::to_string(ended.figures[2] / 1024)
                    : "") +
               ") after " + std::to_string(m->operations - plan.first) + " operations");
    if (!killed && !ModelOpenHandles(m).empty()) {
        Violate(w, "(d) a file left open after the run: " + ModelOpenHandles(m)[0]);
    }
    ModelEndProcess(m);
    f->saidNameTaken = !killed && outcome == kUpdateStopped && ended.game == kGameNotRestored &&
                       ended.failure == kFailNameTaken;
    bool powerCut = killed && Chance(rng, 50);
    if (powerCut) {
        uint32_t pending = ModelPendingMetadataCount(m);
        uint32_t keep = Below(rng, pending + 1);
        ModelPowerCut(m, keep);
        Log(w, "  power cut keeping " + std::to_string(keep) + " of " + std::to_string(pending));
    }
    ModelReleaseAll(m);
    if (!(limits.drives && Chance(rng, 30))) ModelSetDriveReady(m, f->drive, kFsOk);
    CheckOthers(w, "after the run");
    CheckNotes(w, powerCut);
    if (!killed) CheckTold(w, f, ended, outcome, anyTouched, atStart);
    f->settled = false;

    // Recovery alone, in a process of its own: after most runs, and always where another program
    // wrote a planned name (whose protection lasts only until the folder is settled).
    bool alone = last || Chance(rng, 60);
    for (Folder& g : w->folders) {
        if (g.settled || !(alone || !g.actorOwned.empty())) continue;
        ModelSetDriveReady(m, g.drive, kFsOk);
        RecoveryResult result = RecoverAlone(w, &g);
        CheckRecovered(w, &g, result);
        CheckOthers(w, "after recovery alone");
        CheckNotes(w, powerCut);
        if (result != kInterruptedUpdateNotUndone && result != kJournalNotLookedAt) {
            g.settled = true;
            g.fileByFile = false;
        }
        g.actorOwned.clear();
    }
    // The player, told a file of theirs stands in the way, moves it elsewhere.
    for (Folder& g : w->folders) {
        if (g.settled) continue;
        for (const char* name : kPlanned) {
            std::string path = std::string(g.canonical) + "\\" + name;
            std::string bytes;
            if (!ModelReadFile(m, path.c_str(), &bytes)) continue;
            if (g.old.count(Lower(name)) && g.old.at(Lower(name)) == bytes) continue;
            if (g.fresh.count(Lower(name)) && g.fresh.at(Lower(name)) == bytes) continue;
            ModelRemove(m, path.c_str());
            Log(w, "  the player moves away " + path);
        }
    }
}

// (d): every hold released, every drive ready, no fault: each game's next update ends done with
// the new set and leaves nothing of any update behind.
void CleanRuns(World* w) {
    ModelFileSystem* m = &w->model;
    ModelReleaseAll(m);
    ModelSetDriveReady(m, 'C', kFsOk);
    ModelSetDriveReady(m, 'D', kFsOk);
    ModelSetDrive(m, 'C', kModelDefaultCapacity, kModelDefaultCluster, false);
    uint32_t version = 1 + Below(&w->rng, 3);
    PutMedia(w, version, false);
    Log(w, "clean runs, media v" + std::to_string(version));
    for (Folder& f : w->folders) {
        UpdateRun run;
        BeginUpdateRun(&run, &m->fs, &w->progress, f.canonical, "vorlin.exe");
        run.runId = (uint32_t)Next(&w->rng) | 1;
        w->recorder = Recorder();
        w->recorder.model = m;
        UpdateOutcome outcome = PerformUpdate(&run);
        UpdateRun ended = run;
        EndUpdateRun(&run);
        if (!ModelOpenHandles(m).empty()) {
            Violate(w, "(d) a file left open after the clean run: " + ModelOpenHandles(m)[0]);
        }
        ModelEndProcess(m);
        if (outcome != kUpdateDone) {
            Violate(w, std::string("(d) the clean run in ") + f.canonical + " ended " +
                           std::to_string(outcome) + " (refusal " + std::to_string(ended.refusal) +
                           ", failure " + std::to_string(ended.failure) + ", " + ended.failedFile +
                           ")");
            continue;
        }
        f.settled = true;
        f.old = GameOf(w, f);
        f.actorOwned.clear();
        if (!SameGame(f, f.old, MediaSet(version))) {
            Violate(w, std::string("(d) after the clean run ") + f.canonical +
                           " is not the new set:" + Describe(f.old));
        }
        for (const auto& e : ModelSnapshot(m, f.canonical)) {
            if (IsSidePath("\\" + Lower(e.first))) {
                Violate(w, std::string("(d) left after the clean run: ") + f.canonical + "\\" +
                               e.first);
                break;
            }
        }
    }
    CheckOthers(w, "after the clean runs");
    if (!m->commitNotes.empty()) {
        Violate(w, "(d) a registry note left after the clean runs: " + m->commitNotes[0]);
    }
}

void MakeWorld(World* w) {
    ModelFileSystem* m = &w->model;
    Rng* rng = &w->rng;
    ModelInit(m);
    w->recorder.model = m;
    w->progress = {&w->recorder, RecOpen, RecClose, RecShowStep,     RecBeginFile,
                   RecAdvance,   RecWait, RecTell,  RecAskFileByFile};
    ModelSetCurrentFolder(m, "M:\\");
    // Writable, as a copy of the media on a disk is: nothing on it may change all the same.
    ModelSetDrive(m, 'M', kModelDefaultCapacity, kModelDefaultCluster, false);
    w->folders[0].canonical = "C:\\Games\\Hoshi";
    w->folders[0].spellings[0] = "C:\\Games\\Hoshi";
    w->folders[0].spellings[1] = "c:\\GAMES\\hoshi";
    w->folders[0].spellings[2] = "C:\\GAMES~1\\HOSHI~1";
    w->folders[0].spellings[3] = "S:\\Hoshi";
    w->folders[0].spellingCount = 4;
    w->folders[0].drive = 'C';
    w->folders[1].canonical = "D:\\Hoshi2";
    w->folders[1].spellings[0] = "D:\\Hoshi2";
    w->folders[1].spellings[1] = "d:\\HOSHI2";
    w->folders[1].spellingCount = 2;
    w->folders[1].drive = 'D';
    std::string kinds;
    for (char drive : {'C', 'D'}) {
        bool fat = w->limits.drives && Chance(rng, 35);
        ModelSetVolumeKind(m, drive, fat ? kModelFat : kModelNtfs);
        kinds += std::string(" ") + drive + (fat ? ": FAT" : ": NTFS");
    }
    m->renameDropsLinkedSource = Chance(rng, 50);
    for (Folder& f : w->folders) {
        bool help = Chance(rng, 70);
        for (size_t i = 0; i < kPlannedCount; i++) {
            if (i == 3 || (i >= 4 && !help)) continue;  // voice.arc is added; help perhaps
            ModelAddFile(m, (std::string(f.canonical) + "\\" + kPlanned[i]).c_str(),
                         Contents(i, 0));
        }
        ModelAddFile(m, (std::string(f.canonical) + "\\save\\save1.dat").c_str(), "saved");
        f.old = GameOf(w, f);
    }
    ModelAddFile(m, "C:\\Games\\other.txt", "another game's");
    ModelAddFile(m, "D:\\notes.txt", "the player's notes");
    ModelAddShortName(m, "C:\\Games", "GAMES~1");
    ModelAddShortName(m, "C:\\Games\\Hoshi", "HOSHI~1");
    ModelSubstDrive(m, 'S', "C:\\Games");
    PutMedia(w, 1, false);
    w->others = Others(w);
    Log(w, "world:" + kinds +
               (m->renameDropsLinkedSource ? ", NTFS renames onto a link drop it"
                                           : ", renames onto a link keep both"));
}

}  // namespace

HistoryResult RunHistory(uint64_t seed, const HistoryLimits& limits) {
    std::unique_ptr<World> w(new World());
    w->rng.state = seed;
    w->limits = limits;
    const char* traced = getenv("VORLIN_HISTORY_TRACE");
    w->traced = traced && *traced == '1';
    Log(w.get(), "seed " + std::to_string(seed));
    MakeWorld(w.get());
    uint32_t maxRuns = limits.maxRuns < 2 ? 2 : limits.maxRuns;
    uint32_t runs = 2 + Below(&w->rng, maxRuns - 1);
    for (uint32_t i = 1; i <= runs && w->violation.empty(); i++) OneRun(w.get(), i, i == runs);
    if (w->violation.empty()) CleanRuns(w.get());
    HistoryResult result;
    result.passed = w->violation.empty();
    result.violation = w->violation;
    result.history = w->history;
    result.runs = runs;
    result.operations = w->model.operations;
    return result;
}

std::string ViolationKind(const std::string& violation) {
    // The invariant and its words, without what the folder held and without paths.
    size_t cut = violation.find(" set:");
    if (cut != std::string::npos) {
        cut += 4;
    } else {
        cut = violation.find(';');
    }
    std::string head = violation.substr(0, cut), kind, word;
    for (size_t i = 0; i <= head.size(); i++) {
        if (i < head.size() && head[i] != ' ') {
            word += head[i];
            continue;
        }
        if (word.find(":\\") == std::string::npos) kind += (kind.empty() ? "" : " ") + word;
        word.clear();
    }
    return kind;
}
