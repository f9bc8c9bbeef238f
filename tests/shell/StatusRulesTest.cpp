// The status query's rules as tables: its turn, the query kept for a retry, the read made ahead
// at start-up, what an answer changes and what follows it.
#include <gtest/gtest.h>

#include "shell/StatusRules.h"

namespace {

using statusrules::AnswerUse;

// The two conditions are independent: either one alone makes the query wait, and it goes out only
// when both are false. All four combinations are covered, so a rule that looked at one of them
// would fail here.
TEST(StatusRules, AQueryWaitsForTheOneOutAndForBusyPages)
{
    EXPECT_FALSE(statusrules::QueryWaits(false, false));
    EXPECT_TRUE(statusrules::QueryWaits(true, false)); // one read at a time
    EXPECT_TRUE(statusrules::QueryWaits(false, true)); // a run or a selection holds the pages
    EXPECT_TRUE(statusrules::QueryWaits(true, true));
}

// A refused query is merged into the one already kept, not put in its place. The link-change flag
// w and the sensor flag l are each set if either query had them, so a later poll with 0, 0 cannot
// wipe out what an earlier query asked for.
TEST(StatusRules, AKeptQueryKeepsWhatAnyRefusedQueryAskedFor)
{
    struct Case {
        const char* what;
        // The initialisers give w, l and pending in that order; w and l count only while pending
        // is true.
        statusrules::PendingQuery kept;
        WPARAM w;
        LPARAM l;
        WPARAM keptW;
        LPARAM keptL;
    };
    // The merge, traced: kept {1, 0, true} with a new query 0, 1 gives 1, 1. With {1, 1, false}
    // and a poll the result is 0, 0, because flags of a query no longer pending must not come
    // back.
    const Case cases[] = {
        {"nothing kept, a poll", {}, 0, 0, 0, 0},
        {"nothing kept, a link change", {}, 1, 0, 1, 0},
        {"nothing kept, a sensor query", {}, 0, 1, 0, 1},
        {"values other than 1 are kept as 1", {}, 7, 3, 1, 1},
        {"a poll after a kept link change keeps it", {1, 0, true}, 0, 0, 1, 0},
        {"a poll after a kept sensor query keeps it", {0, 1, true}, 0, 0, 0, 1},
        {"both asked by different queries", {1, 0, true}, 0, 1, 1, 1},
        {"what was kept but is no longer pending is forgotten", {1, 1, false}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const statusrules::PendingQuery q = statusrules::KeepForRetry(c.kept, c.w, c.l);
        // A refused poll has w and l both 0, so only pending tells a kept poll from nothing kept.
        EXPECT_TRUE(q.pending) << c.what;
        EXPECT_EQ(q.w, c.keptW) << c.what;
        EXPECT_EQ(q.l, c.keptL) << c.what;
    }
}

// An early read may replace a query only if the link goes direct, no device change voided it, both
// handles are the ones it was read through, and its age is within the limit. Each failing row but
// the last breaks one condition and leaves the others good.
TEST(StatusRules, AReadAheadStandsOnlyForTheSameLinkWhileFresh)
{
    using namespace std::chrono_literals;
    // A fixed instant instead of the real time: the ages are added to it, so the limit is tested
    // to the millisecond without waiting.
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    // Not open handles, just three values that differ, to be compared and never read from.
    HANDLE feature = reinterpret_cast<HANDLE>(0x10);
    HANDLE input = reinterpret_cast<HANDLE>(0x20);
    HANDLE other = reinterpret_cast<HANDLE>(0x30);
    statusrules::ReadAhead ahead;
    ahead.feature = feature;
    ahead.input = input;
    ahead.at = t0;
    struct Case {
        const char* what;
        bool viaBridge, voided;
        HANDLE f, i;
        std::chrono::milliseconds age;
        bool stands;
    };
    // The limit is inclusive: an age of 20000 ms still stands and 20001 ms does not.
    const Case cases[] = {
        {"same link, just read", false, false, feature, input, 0ms, true},
        {"same link, at the freshness limit", false, false, feature, input, 20000ms, true},
        {"same link, one past the limit", false, false, feature, input, 20001ms, false},
        {"the Bluetooth LE link asks through the bridge", true, false, feature, input, 0ms, false},
        {"a device change voids it", false, true, feature, input, 0ms, false},
        {"another command handle", false, false, other, input, 0ms, false},
        {"another input handle", false, false, feature, other, 0ms, false},
        {"no link now", false, false, nullptr, nullptr, 0ms, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusrules::ReadAheadStands(ahead, c.viaBridge, c.voided, c.f, c.i, t0 + c.age, 20000ms), c.stands)
            << c.what;
}

// Builds an answer that passes the checks for staleness and refusal: the link decision is
// unchanged, the mouse was asked and a device is present. Fields not set here keep their defaults,
// and a test changes only those its row is about.
statusrules::AnswerFacts Answer(int linkType, int ok, int online, int battery, LPARAM l = 0)
{
    statusrules::AnswerFacts in;
    // Only equality matters, not the number: a row that sets answerDecision to 3 makes the answer
    // belong to an earlier link decision.
    in.answerDecision = in.currentDecision = 4;
    in.asked = true;
    in.ok = ok;
    in.status.online = online;
    in.status.battery = battery;
    in.lParam = l;
    in.linkType = linkType;
    in.devicePresent = 1;
    return in;
}

// The order of the checks matters. A changed link decision comes first, even when nothing was
// read; then a link that was taken, even when the pages are busy; then busy pages.
TEST(StatusRules, AStaleOrRefusedAnswerIsAskedAgainAndChangesNothing)
{
    struct Case {
        const char* what;
        uint64_t answerDecision;
        bool asked, busy, retryPending;
        WPARAM w;
        LPARAM l;
        AnswerUse use;
        bool askAgain, resumeRetry;
    };
    // When the link was taken, a query with w or l set is asked again at once, and that goes
    // before resuming a kept one. A plain poll is not repeated; it resumes a kept query if there
    // is one.
    const Case cases[] = {
        {"the link was decided again meanwhile", 3, true, false, false, 0, 0, AnswerUse::AskAgain, true, false},
        {"decided again, nothing read either", 3, false, false, false, 0, 0, AnswerUse::AskAgain, true, false},
        {"a run took the pages meanwhile", 4, true, true, false, 0, 0, AnswerUse::AskAgain, true, false},
        {"link taken, a poll waits for its next turn", 4, false, false, false, 0, 0, AnswerUse::LinkWasTaken, false,
         false},
        {"link taken, a poll resumes a kept query", 4, false, false, true, 0, 0, AnswerUse::LinkWasTaken, false, true},
        {"link taken after a link change: asked again", 4, false, false, true, 1, 0, AnswerUse::LinkWasTaken, true,
         false},
        {"link taken, a sensor query: asked again", 4, false, true, false, 0, 1, AnswerUse::LinkWasTaken, true, false},
    };
    for (const Case& c : cases) {
        // The starting answer is a successful read, so a refusal can come only from the fields the
        // row sets below.
        statusrules::AnswerFacts in = Answer(2, 1, 0, 50, c.l);
        in.answerDecision = c.answerDecision;
        in.asked = c.asked;
        in.pagesBusy = c.busy;
        in.retryPending = c.retryPending;
        in.wParam = c.w;
        const statusrules::AnswerPlan plan = statusrules::PlanAnswer(in);
        EXPECT_EQ(plan.use, c.use) << c.what;
        EXPECT_EQ(plan.askAgain, c.askAgain) << c.what;
        EXPECT_EQ(plan.resumeRetry, c.resumeRetry) << c.what;
        // Whatever the reason for the refusal, the plan must leave the pages, the sensor type, the
        // online state and the Bluetooth retries alone.
        EXPECT_FALSE(plan.holdPages) << c.what;
        EXPECT_FALSE(plan.takeSensorType) << c.what;
        EXPECT_FALSE(plan.clearOnline) << c.what;
        EXPECT_FALSE(plan.stopBleRetries) << c.what;
    }
}

// Covers answers that are accepted: a good read, a failed read and a query passed to the bridge.
// Stopping the Bluetooth retries needs more than an online mouse: a device must be present and
// Bluetooth LE not already linked.
TEST(StatusRules, AnAnswerShowsTheBatteryAndDecidesOnlineAndBluetooth)
{
    struct Case {
        const char* what;
        statusrules::AnswerFacts in;
        AnswerUse use;
        int online, battery;
        bool low, sensor, stopBle, clearOnline;
    };
    statusrules::AnswerFacts bleLinked = Answer(2, 1, 1, 60);
    bleLinked.bleLinked = 1;
    // Link type 1 counts as online although the byte is 0, yet with no device present the retries
    // must go on.
    statusrules::AnswerFacts noDevice = Answer(1, 1, 0, 60);
    noDevice.devicePresent = 0;
    // This is a sensor query with the mouse online, but no sensor type may be taken, since the
    // answer has not arrived yet.
    statusrules::AnswerFacts bridge = Answer(2, 1, 1, 60, 1);
    bridge.viaBridge = true;
    // A battery byte of 0xE5 is 229 and is shown as 100. A level of 25 already gets the low
    // colour, while 30 does not. A failed read clears the online state only for a sensor query
    // over the receiver; a poll or the cable leaves it as it was.
    const Case cases[] = {
        {"receiver, mouse on", Answer(2, 1, 1, 60), AnswerUse::Read, 1, 60, false, false, true, false},
        {"receiver, mouse off", Answer(2, 1, 0, 60), AnswerUse::Read, 0, 60, false, false, false, false},
        {"receiver, mouse on, sensor query", Answer(2, 1, 1, 60, 1), AnswerUse::Read, 1, 60, false, true, true, false},
        {"receiver, mouse off: no sensor type", Answer(2, 1, 0, 60, 1), AnswerUse::Read, 0, 60, false, false, false,
         false},
        {"battery over 100 while charging", Answer(2, 1, 1, 0xE5), AnswerUse::Read, 1, 100, false, false, true, false},
        {"battery 25 is low", Answer(2, 1, 1, 25), AnswerUse::Read, 1, 25, true, false, true, false},
        {"cable is online whatever the byte", Answer(1, 1, 0, 30), AnswerUse::Read, 1, 30, false, false, true, false},
        {"an answer while Bluetooth LE is linked keeps it", bleLinked, AnswerUse::Read, 1, 60, false, false, false,
         false},
        {"no device present: no link answers", noDevice, AnswerUse::Read, 1, 60, false, false, false, false},
        {"over the bridge the answer comes later", bridge, AnswerUse::ViaBridge, 0, 0, false, false, false, false},
        {"failed read, receiver, sensor query: mouse off", Answer(2, 0, 1, 60, 1), AnswerUse::ReadFailed, 0, 0, false,
         false, false, true},
        {"failed read, receiver, a poll keeps online", Answer(2, 0, 1, 60, 0), AnswerUse::ReadFailed, 0, 0, false,
         false, false, false},
        {"failed read, cable keeps online", Answer(1, 0, 1, 60, 1), AnswerUse::ReadFailed, 0, 0, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        const statusrules::AnswerPlan plan = statusrules::PlanAnswer(c.in);
        EXPECT_EQ(plan.use, c.use) << c.what;
        // Unlike a refused answer, each of these holds the pages, the failed read and the bridge
        // case included.
        EXPECT_TRUE(plan.holdPages) << c.what;
        EXPECT_FALSE(plan.askAgain) << c.what;
        // The shown values are compared only after a good read; the zeros in the other rows are
        // fillers.
        if (c.use == AnswerUse::Read) {
            EXPECT_EQ(plan.shown.online, c.online) << c.what;
            EXPECT_EQ(plan.shown.battery, c.battery) << c.what;
            EXPECT_EQ(plan.shown.lowColour, c.low) << c.what;
        }
        EXPECT_EQ(plan.takeSensorType, c.sensor) << c.what;
        EXPECT_EQ(plan.stopBleRetries, c.stopBle) << c.what;
        EXPECT_EQ(plan.clearOnline, c.clearOnline) << c.what;
    }
}

// The device page is updated when online differs from the last value, the link changed or a
// profile is still to be adopted. The DPI page refreshes in those cases and also for a sensor
// query.
TEST(StatusRules, TheDevicePageFollowsAChangeAndTheDpiPageTheSensor)
{
    struct Case {
        const char* what;
        int online, lastOnline;
        WPARAM w;
        LPARAM l;
        bool adopt;
        bool update, refresh;
    };
    // What counts is the change, not the state: 0 after 0 does nothing, while 0 after 1 updates
    // both pages.
    const Case cases[] = {
        {"a periodic answer that changed nothing", 1, 1, 0, 0, false, false, false},
        {"a periodic answer, still off", 0, 0, 0, 0, false, false, false},
        {"the mouse came on", 1, 0, 0, 0, false, true, true},
        {"the mouse went off", 0, 1, 0, 0, false, true, true},
        {"the link changed", 1, 1, 1, 0, false, true, true},
        {"the pages still take the mouse's profile", 1, 1, 0, 0, true, true, true},
        {"a sensor query refreshes the DPI page only", 1, 1, 0, 1, false, false, true},
    };
    for (const Case& c : cases) {
        const statusrules::FollowUp f = statusrules::FollowUpFor(c.online, c.lastOnline, c.w, c.l, c.adopt);
        EXPECT_EQ(f.updateDevicePage, c.update) << c.what;
        EXPECT_EQ(f.refreshDpiPage, c.refresh) << c.what;
    }
}

// All three arguments must be 0. Each refusing line sets just one of them, which shows that each
// blocks the attempt by itself.
TEST(StatusRules, BluetoothIsTriedOnlyWhenNothingElseReachesTheMouse)
{
    EXPECT_TRUE(statusrules::ConnectBleAfterAnswer(0, 0, 0));
    EXPECT_FALSE(statusrules::ConnectBleAfterAnswer(1, 0, 0)); // the receiver's mouse answered
    EXPECT_FALSE(statusrules::ConnectBleAfterAnswer(0, 1, 0)); // a connect is under way
    EXPECT_FALSE(statusrules::ConnectBleAfterAnswer(0, 0, 1)); // already linked
}

} // namespace
