// Every text of the update (see update_texts.h).
#include "update/windows/update_texts.h"

#include <cstdio>

#include "ui/message_box.h"
#include "update/core/space_plan.h"

// RunUpdateOn asks this through AskYesNo before anything else, and a No ends the run as
// kRunUpdateStopped.
const char kUpdateQuestion[] = "アップデートを開始します。宜しいですか？";
const char kUpdateDoneText[] = "アップデートを終了しました。";
// Shown alone for a cancelled folder choice or a cancel that touched nothing, and used as the
// first half of TellStop's cancel message; it carries no closing full stop of its own.
const char kUpdateCancelled[] = "アップデートを中止しました";
// FindInstallFolder shows this whenever the registry names no folder, before the UPDATENEEDINSTALL
// setting decides whether the user may choose one.
const char kNoInstallFolder[] = "インストール先フォルダが無効又は特定できません";
const char kFolderNotWritable[] = "指定された場所には書き込み出来ません。";
const char kNetworkFolder[] =
    "ネットワークドライブには対応していません。\nローカルドライブを選択して下さい。";
const char kRootFolder[] = "ルートにはインストールできません";
const char kConfirmFolder[] = "[%s]にインストールします";
// FindInstallFolder shows this when ReadRegistryPath reports kRegistryTextUnfit for "InstTo", and
// the update then stops.
const char kFolderPathTooLong[] =
    "インストール先フォルダのパスが長すぎます。\n"
    "より短いパスのフォルダにインストールしてから、もう一度アップデートを実行してください。";
const char kBrowseTitle[] = "フォルダを作成する場所を選択してください";
const char kRecoveredEarlier[] =
    "前回のアップデートが途中で中断されていたため、ゲームを更新前の状態に戻しました。\n"
    "このままアップデートを続けます。";
const char kSideFileLeftEarlier[] =
    "前回のアップデートの一時ファイル[%s]を削除できませんでした。\n"
    "ほかのプログラムが使用している可能性があります。このファイルはアップデートには使われません。"
    "\nこのままアップデートを続けます。";
const char kWasPartlyEarlier[] =
    "前回のアップデートがファイルを1つずつ更新している途中で中断されたため、"
    "ゲームは一部のファイルだけが更新された状態です。\n"
    "このままアップデートを続けます。";
// Two %lu fields in order: the megabytes an all-at-once update needs, then the megabytes free.
const char kOneAtATimeQuestion[] =
    "インストール先の空き容量が不足しているため、すべてのファイルをまとめて更新できません。\n"
    "（必要な空き容量：%luMB、現在の空き容量：%luMB）\n\n"
    "ファイルを1つずつ更新しますか？\n"
    "この方法では、アップデートが途中で止まると、ゲームが一部のファイルだけ更新された状態に"
    "なることがあります。";

// Appended as the last %s of each refusal that blames the media.
static const char kGetTheMediaAgain[] =
    "メディアを入手し直してから、もう一度アップデートを実行してください。";

const char* UpdateStepText(UpdateStep step) {
    // Only kStepCommitting has its own line; every other step shows the checking text.
    return step == kStepCommitting ? "ファイルを更新しています..." : "ファイルの検査中...";
}

// ---- refused before the first byte ------------------------------------------------------------

static void TellRefusal(const UpdateRun* run) {
    const char* file = run->failedFile;
    // Each case takes at most one %s, the file or folder kept in failedFile.
    switch (run->refusal) {
        case kRefusedNone:
        // A declined update has already been answered by the player, so nothing is shown.
        case kRefusedDeclined:
            return;
        case kRefusedFolderMissing:
            ShowErrorMessage(
                "インストール先フォルダ[%s]が見つかりません。\n"
                "ゲームのインストール先を確認してください。",
                file);
            return;
        // RunUpdateOn puts the install folder itself in failedFile for this refusal.
        case kRefusedUpdateRunning:
            ShowErrorMessage(
                "インストール先フォルダ[%s]では、別のアップデートを実行中です。\n"
                "そのアップデートが終わってから、もう一度アップデートを実行してください。",
                file);
            return;
        case kRefusedCannotReplace:
            ShowErrorMessage(
                "ファイル[%s]を書き換えられません。\nゲームを実行中の場合は終了して下さい。", file);
            return;
        case kRefusedSealBroken:
            ShowErrorMessage(
                "アップデート用のメディアの検証ファイル[update.sum]が壊れています。\n%s",
                kGetTheMediaAgain);
            return;
        case kRefusedNotSealed:
            ShowErrorMessage(
                "ファイル[%s]がアップデート用のメディアの検証ファイルに含まれていません。\n%s",
                file, kGetTheMediaAgain);
            return;
        case kRefusedSealedSizeDiffers:
            ShowErrorMessage(
                "ファイル[%s]のサイズが正しくありません。\n"
                "アップデート用のメディアが破損している可能性があります。\n%s",
                file, kGetTheMediaAgain);
            return;
        case kRefusedSealedNotCopied:
            ShowErrorMessage(
                "アップデート用のメディアの検証ファイルに、アップデートでコピーされない"
                "ファイル[%s]が含まれています。\n%s",
                file, kGetTheMediaAgain);
            return;
        case kRefusedSealedFileMissing:
            ShowErrorMessage(
                "ファイル[%s]がアップデート用のメディアにありません。\n"
                "メディアが不完全な可能性があります。\n%s",
                file, kGetTheMediaAgain);
            return;
        // figures[0] is the room needed at once, [1] the room needed one file at a time, and [2]
        // the free room. Needs round up and free room rounds down, so the box never shows less
        // needed or more free than the bytes say.
        case kRefusedNoRoom:
            ShowErrorMessage(
                "インストール先の空き容量が不足しています。\n"
                "アップデートには%luMBの空き容量が必要です（1ファイルずつ更新する場合でも%"
                "luMB）。\n"
                "現在の空き容量は%luMBです。",
                (unsigned long)MebibytesRoundedUp(run->figures[0]),
                (unsigned long)MebibytesRoundedUp(run->figures[1]),
                (unsigned long)MebibytesRoundedDown(run->figures[2]));
            return;
    }
}

// ---- stopped part-way ---------------------------------------------------------------------------

static const char kRestored[] = "ゲームは更新前の状態に戻しました。";
// Pairs with kGameNotRestored: the next run restores the game first, as this line tells.
static const char kNotRestored[] =
    "ゲームを更新前の状態に戻せませんでした。\n"
    "もう一度アップデートを実行すると、更新前の状態に戻してから更新します。";
static const char kPartly[] =
    "ゲームは一部のファイルだけが更新された状態です。\nもう一度アップデートを実行してください。";
static const char kUnchanged[] = "ゲームのファイルは変更されていません。";

// Why the update stopped, naming a file.
static const char* CauseFormat(UpdateFailure failure) {
    // Every returned format holds exactly one %s, which TellStop fills with failedFile.
    switch (failure) {
        case kFailMediaUnreadable:
            return "ファイル[%s]"
                   "の読み込みに失敗しました。\nアップデート用のメディアを確認してください。";
        case kFailMediaDamaged:
            return "ファイル[%s]のデータが正しくありません。\n"
                   "アップデート用のメディアが破損している可能性があります。\n"
                   "メディアを入手し直してから、もう一度アップデートを実行してください。";
        case kFailMediaInUse:
            return "ファイル[%s]を他のプログラムが使用しているため、読み込めません。\n"
                   "そのファイルを使用しているプログラムを閉じてから、"
                   "もう一度アップデートを実行してください。";
        case kFailInUse:
            return "ファイル[%s]を他のプログラムが使用しているため、書き換えられません。\n"
                   "ゲームを実行中の場合は終了し、そのファイルを使用しているプログラムを閉じてから"
                   "、"
                   "もう一度アップデートを実行してください。";
        case kFailAccessDenied:
            return "ファイル[%s]に書き込む権限がありません。\n"
                   "アップデートを管理者として実行するか、書き込みのできるインストール先を"
                   "指定してください。";
        case kFailDiskFull:
            return "インストール先の空き容量が不足したため、ファイル[%s]を書き込めませんでした。\n"
                   "インストール先の容量を確認してください。";
        case kFailJournalUnreadable:
            return "前回中断されたアップデートの記録[%s]が読み取れないため、"
                   "ゲームのファイルが不完全な可能性があります。\n"
                   "ゲームを再インストールしてから、もう一度アップデートを実行してください。";
        case kFailNameTaken:
            return "ファイル[%s]を更新前の状態に戻せませんでした。\n"
                   "別のプログラムが同じ名前のファイルを作成しています。"
                   "更新前のファイルは消さずに保管してあります。\n"
                   "そのファイルを別の場所へ移してから、もう一度アップデートを実行してください。";
        default:
            // Any failure without its own case, kFailCancelled among them, falls back to this copy
            // failure.
            return "ファイル[%s]のコピーに失敗しました。\nインストール先を確認してください。";
    }
}

static void TellStop(const UpdateRun* run) {
    GameState state = run->game;
    // Any state other than the three named ones reads as unchanged.
    const char* stateLine = state == kGameRestored      ? kRestored
                            : state == kGameNotRestored ? kNotRestored
                            : state == kGamePartly      ? kPartly
                                                        : kUnchanged;
    if (run->failure == kFailCancelled) {
        // Cancel before anything installed was touched says no more than that.
        if (state == kGameUnchanged) {
            ShowErrorMessage(kUpdateCancelled);
        } else {
            // The full stop is added here, before the line that tells how the game stands.
            ShowErrorMessage("%s。\n%s", kUpdateCancelled, stateLine);
        }
        return;
    }
    // snprintf cuts a longer message at 767 bytes rather than overrun the buffer.
    char cause[768];
    snprintf(cause, sizeof cause, CauseFormat(run->failure), run->failedFile);
    // Its own text says how the game stands and what to do.
    if (run->failure == kFailJournalUnreadable || run->failure == kFailNameTaken) {
        ShowErrorMessage("%s", cause);
        return;
    }
    ShowErrorMessage("%s\n%s", cause, stateLine);
}

void TellUpdateEnd(const UpdateRun* run, UpdateOutcome outcome) {
    // Each outcome shows exactly one box; a refusal with nothing to tell shows none.
    switch (outcome) {
        case kUpdateDone:
            ShowInfoMessage(kUpdateDoneText);
            return;
        case kUpdateNotRecorded:
            // The files are in place, but the "Updated" mark failed, so the player is asked to run
            // the update again.
            ShowErrorMessage(
                "ゲームのファイルは更新されましたが、アップデートしたことをレジストリに"
                "記録できませんでした。\n"
                "もう一度アップデートを実行してください。");
            return;
        case kUpdateRefused:
            TellRefusal(run);
            return;
        case kUpdateStopped:
            TellStop(run);
            return;
    }
}
