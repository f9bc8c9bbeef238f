#include "shell/StatusRules.h"

#include "shell/ConnectionRules.h"

namespace statusrules {

bool QueryWaits(bool queryOut, bool pagesBusy)
{
    return queryOut || pagesBusy;
}

PendingQuery KeepForRetry(const PendingQuery& kept, WPARAM wParam, LPARAM lParam)
{
    const bool changed = wParam != 0 || (kept.pending && kept.w != 0);
    const bool sensor = lParam != 0 || (kept.pending && kept.l != 0);
    return {changed ? WPARAM(1) : WPARAM(0), sensor ? LPARAM(1) : LPARAM(0), true};
}

bool ReadAheadStands(const ReadAhead& ahead, bool viaBridge, bool voided, HANDLE feature, HANDLE input,
                     std::chrono::steady_clock::time_point now, std::chrono::milliseconds fresh)
{
    return !viaBridge && !voided && ahead.feature == feature && ahead.input == input && now - ahead.at <= fresh;
}

AnswerPlan PlanAnswer(const AnswerFacts& in)
{
    AnswerPlan plan;
    if (in.answerDecision != in.currentDecision || (in.asked && in.pagesBusy)) {
        // Read under a link that is no longer the one shown, or a run started meanwhile.
        plan.use = AnswerUse::AskAgain;
        plan.askAgain = true;
        return plan;
    }
    if (!in.asked) {
        // A query that follows a link decision is asked again; the periodic poll waits for its
        // next turn.
        plan.use = AnswerUse::LinkWasTaken;
        plan.askAgain = in.wParam != 0 || in.lParam != 0;
        plan.resumeRetry = !plan.askAgain && in.retryPending;
        return plan;
    }
    plan.holdPages = true;
    if (in.viaBridge) {
        plan.use = AnswerUse::ViaBridge;
    } else if (in.ok) {
        plan.use = AnswerUse::Read;
        plan.shown = hub::DecodeStatus(in.linkType, in.status.online, in.status.battery);
        plan.takeSensorType = plan.shown.online != 0 && in.lParam == 1;
        plan.stopBleRetries = MouseAnswersWithoutBle(in.bleLinked, in.devicePresent, plan.shown.online);
    } else {
        plan.use = AnswerUse::ReadFailed;
        // A cable link keeps its online state; behind the receiver a failed sensor query means
        // the mouse is off.
        plan.clearOnline = in.linkType == 2 && in.lParam == 1;
    }
    return plan;
}

FollowUp FollowUpFor(int online, int lastOnline, WPARAM wParam, LPARAM lParam, bool adoptProfilePending)
{
    FollowUp f;
    f.updateDevicePage = online != lastOnline || wParam != 0 || adoptProfilePending;
    // A periodic answer that changed nothing leaves the DPI page as it is shown (its redraw
    // would wake the painting threads every poll).
    f.refreshDpiPage = f.updateDevicePage || lParam == 1;
    return f;
}

bool ConnectBleAfterAnswer(int mouseOnline, int bleConnecting, int bleLinked)
{
    return mouseOnline == 0 && bleConnecting == 0 && bleLinked == 0;
}

} // namespace statusrules
