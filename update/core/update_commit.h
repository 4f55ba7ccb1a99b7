// Putting an update's drafts in place, all or nothing, and finishing off an update that was
// stopped in the middle of doing so.
//
// The protocol, artifact by artifact (every name below lies in the install folder; every side file
// and stage folder name carries the run's own number, journal_format.h):
//
//  artifact              written by, when                       durable            means
//  --------------------  -------------------------------------  -----------------  --------------
//  ~vup-lock.txt         the check, first; open until the end   never needs to be  one update here
//                        ("LOCK <run>", shared for reading)                        now, and which
//  registry note         before either journal below, flushed   registry flush     a journal may
//  (UpdatingFolder...)   dropped once no journal is left there                     lie in that
//                                                                                  folder
//  ~vup-journal.txt      DRAFTING: before the folders the       its own flush      undo me
//                        update makes (only when it makes one)
//                        DRAFTED: once every draft is flushed,  flush, then a
//                        before the first installed file is     rename over the
//                        touched (via ~vup-journal.new)         drafting one
//  drafts (.new)         drafting, each flushed                 own flush          the new files
//  backups (.old)        the commit: a second name of the old   rename or link,    the old files
//                        file (hard link) or the old file       written through
//                        moved aside
//  ~vup-done.txt         the commit point: ~vup-journal.txt     rename written     committed:
//                        renamed, once every file is in place   through            clear away
//  ~vup-partly.txt       the one-at-a-time order, before its    own flush          the game is
//                        first file; removed at its end                            partly updated
//
// What recovery concludes (RecoverInterruptedUpdate), in this order:
//  - ~vup-journal.new alone is never a journal: removed.
//  - ~vup-done.txt: its update passed its commit point. Its backups and drafts go, then it does.
//  - ~vup-journal.txt DRAFTING: the commit never began. Its drafts go, and the folders it made
//    when they hold nothing else; no installed name is touched.
//  - ~vup-journal.txt DRAFTED: the commit may have begun, and is undone, file by file, touching
//    only what is provably the update's own: a file under an installed name goes, or is replaced
//    by its backup, only when its size and digest are the journal's (or it is the backup itself
//    under a second name: one identity, or, where the volume keeps none, the same bytes). Anything
//    else under a planned name is the player's: it stays, and an old file that cannot go back
//    because of it stays as its backup, the journal with it, and the player is told.
//  - A journal that does not parse beside backups is the only record of them: nothing is touched
//    and the player is told; one without backups was cut short as it was first written.
//  - Journals of earlier launchers (formats 1 to 3) are undone as before; their commit mark
//    (~vup-commit.txt) counts only when no draft of that journal is left, since a mark that a
//    finished update could not remove may lie beside a later update's journal.
//  - A note whose folder holds no journal is dropped once that is shown: the folder is gone from a
//    volume that is there, or its recovery ended. A drive not ready keeps its note. A note that
//    names this very folder under another spelling is known by the folder's identity or by the
//    lock this run holds there.
//
// The commit (CommitUpdate): the drafted journal written; then, file by file, the old file kept
// as its backup and its draft moved in under the real name, each rename written through; then the
// commit point. A failure or Cancel before that moment undoes the renames made so far with the
// same undo recovery uses. After it the note goes, `Updated` is written, the backups go, and last
// the committed journal.
//
// Recovery undoes an interrupted commit rather than finishing it: the undo needs only the old
// files, which the commit moved aside but never changed, and the same undo serves a commit that
// fails in this process; finishing would need every draft, and would install files of a media
// that may no longer be the one inserted. The update then goes on from the old game as from any
// other.
#pragma once
#include "update/core/update_run.h"

// Makes the plan's folders that do not exist yet (recorded in the plan). False with the failure
// recorded.
bool MakePlanFolders(UpdateRun* run);
// Puts every drafted file in place. True when committed; false with the failure recorded and
// run->game kGameRestored (undone; nothing of the update left) or kGameNotRestored (the undo
// itself failed; the journal stays for the next update).
bool CommitUpdate(UpdateRun* run);
// After a failure while drafting: removes the drafts made so far and the folders the update made.
void RemoveDrafts(UpdateRun* run);
// After the commit: removes the old files' backups (leftovers of a failure here are removed by the
// next update).
void RemoveBackups(UpdateRun* run);
// The record of the one-at-a-time order: written and flushed before its first file is put in
// place, removed once the update has every file in place, so that an update that finds it knows
// the game is partly updated. False with the failure recorded.
bool RecordOneAtATime(UpdateRun* run);
void ClearOneAtATimeRecord(UpdateRun* run);
// Whether the record is there: kFsOk with *there, or the error.
FsError FindOneAtATimeRecord(UpdateRun* run, bool* there);
// File by file: moves the draft of file `index` over its destination at once. False with the
// failure recorded (the draft removed).
bool PutDraftInPlaceNow(UpdateRun* run, uint32_t index);

enum RecoveryResult : uint8_t {
    kNoInterruptedUpdate,  // no journal, or one of an update stopped before any installed file
                           // was touched (cut short, or written before folders it made: cleared)
    kInterruptedUpdateUndone,
    kInterruptedUpdateFinished,   // it had passed its commit point: its side files cleared away
    kInterruptedUpdateNotUndone,  // failure recorded in the run; the journal stays
    kJournalNotLookedAt,          // whether there is one cannot be told: failure recorded
};
// Looks for the journal of an interrupted commit in the run's install folder and undoes it, or,
// when it had passed its commit point, clears away its side files.
RecoveryResult RecoverInterruptedUpdate(UpdateRun* run);
// Deletes the update's own side files (drafts, backups, earlier launchers' temporary files) left
// in `folder` without a journal. One another program holds is tried again within the run's hold
// limit, shared by every such file of the sweep, then left: its name carries another run's id, so
// it is never taken for this update's. Returns how many were left; `left` (kUpdatePathBytes, may
// be null) receives the first one's path when it is still empty.
int RemoveUpdateLeftovers(UpdateRun* run, const char* folder, char* left);
