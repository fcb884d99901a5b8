// One external-console client against a stand-in for the game's side:
// answers in the order of the requests (a run holds the ones after it until
// it has finished), followed lines, and the bounded queue.
#include "pipe_server/pipe_session.h"
#include "support/pipe_game_stand_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeGame : public PipeGameStandIn {
  public:
    void Print(const std::string& line) { lines.push_back(line); }
    void Clear() {
        lines.clear();
        ++clears;
    }

    // The frame runs the command: it prints, and the result goes back.
    PipeRunResult Run(const std::vector<std::string>& printed) {
        PipeRunResult result;
        result.first = static_cast<uint32_t>(lines.size());
        result.clear_count = clears;
        for (const std::string& line : printed) Print(line);
        result.end = static_cast<uint32_t>(lines.size());
        result.ran = true;
        return result;
    }
};

// The steady clock the sessions are given.
uint64_t g_now = 1000;

// What the client has received so far (the session's queue, taken whole).
std::string Take(PipeSession& session) {
    std::string got(session.queued_data(), session.queued_size());
    session.Sent(got.size(), g_now);
    return got;
}

void Send(PipeSession& session, const std::string& bytes) {
    session.Receive(bytes.data(), bytes.size());
    session.Pump(g_now);
}

TEST(PipeSessionTest, ARunHoldsTheRequestsAfterItUntilItsOutputIsAnswered) {
    FakeGame game;
    game.Print("before");
    PipeSession session(&game, 77);
    Send(session, "1 run echo hi\n2 tail 1\n3 version\n");
    EXPECT_EQ(Take(session), "");
    ASSERT_EQ(game.submitted.size(), 1u);
    EXPECT_EQ(game.submitted[0], (std::pair<uint64_t, std::string>{77, "echo hi"}));
    EXPECT_TRUE(session.waiting_for_run());
    // Another print while the run waits is no part of its answer.
    game.Print("ambient");
    session.RunFinished(game.Run({"hi", "second line"}));
    session.Pump(g_now);
    EXPECT_EQ(Take(session), "1 out hi\n1 out second line\n1 ok 2\n"
                             "2 out second line\n2 ok 1\n"
                             "3 ok OrvelConsole 1.4.3 game unknown\n");
    EXPECT_EQ(game.submitted.size(), 1u);
}

TEST(PipeSessionTest, RefusalsLeaveTheConnectionUsable) {
    FakeGame game;
    PipeSession session(&game, 1);
    Send(session, "hello\n1 jump\n2 run " + std::string(600, 'x') + "\n3 run \xFF\n\n4 tail 0\n");
    const std::string too_long_line = "5 run " + std::string(5000, 'y') + "\n6 version\n";
    Send(session, too_long_line);
    EXPECT_EQ(Take(session), "- error bad id\n1 error unknown verb\n2 error too long\n3 error not utf-8\n"
                             "4 ok 0\n5 error line too long\n6 ok OrvelConsole 1.4.3 game unknown\n");
    game.can_run = false;
    Send(session, "7 run echo hi\n");
    EXPECT_EQ(Take(session), "7 error not ready\n");
    EXPECT_TRUE(game.submitted.empty());
    EXPECT_FALSE(session.overflowed());
}

TEST(PipeSessionTest, ARunWhoseFunctionWentAwayOrWhoseLinesWereClearedSaysSo) {
    FakeGame game;
    PipeSession session(&game, 1);
    Send(session, "1 run a\n");
    PipeRunResult gone;
    session.RunFinished(gone);
    EXPECT_EQ(Take(session), "1 error not ready\n");
    // A clear after the run: what is left of its lines is none.
    Send(session, "2 run b\n");
    const PipeRunResult result = game.Run({"x", "y"});
    game.Clear();
    session.RunFinished(result);
    EXPECT_EQ(Take(session), "2 ok 0\n");
    // A run result for a session that waits for none changes nothing.
    session.RunFinished(game.Run({"z"}));
    EXPECT_EQ(Take(session), "");
}

TEST(PipeSessionTest, FollowSendsEveryNewLineFromTheNextOnAndStopsAtUnfollow) {
    FakeGame game;
    game.Print("old");
    PipeSession session(&game, 1);
    Send(session, "1 follow\n");
    EXPECT_EQ(Take(session), "1 ok\n");
    game.Print("new one");
    game.Print("new\ntwo");
    session.Pump(g_now);
    EXPECT_EQ(Take(session), "* out new one\n* out new\n* out two\n");
    Send(session, "2 follow\n"); // again: nothing sent twice
    EXPECT_EQ(Take(session), "2 ok\n");
    game.Clear();
    game.Print("after clear");
    session.Pump(g_now);
    EXPECT_EQ(Take(session), "* out after clear\n");
    Send(session, "3 unfollow\n");
    game.Print("unseen");
    session.Pump(g_now);
    EXPECT_EQ(Take(session), "3 ok\n");
    EXPECT_FALSE(session.following());
}

TEST(PipeSessionTest, AFollowerFallsBehindInTheBufferAndIsLetGoOnlyWhenItStopsReading) {
    FakeGame game;
    PipeSession session(&game, 1);
    Send(session, "1 follow\n");
    Take(session);
    const std::string line(99, 'p'); // 106 bytes a line as sent: 9,892 fill the queue
    for (int i = 0; i < 30000; ++i) game.Print(line + std::to_string(i % 10));
    // A burst of three queues' worth: the queue holds what fits, the rest
    // waits in the buffer, and a client that keeps taking gets it all.
    std::string got;
    for (int round = 0; round < 20 && got.size() < 30000u * 107; ++round) {
        session.Pump(g_now);
        ASSERT_FALSE(session.overflowed());
        EXPECT_LE(session.queued_size(), kPipeClientQueueBytes);
        got += Take(session);
        g_now += 5000; // however slowly, as long as it takes some
    }
    size_t lines = 0;
    for (size_t at = got.find('\n'); at != std::string::npos; at = got.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, 30000u);
    EXPECT_EQ(got.substr(got.size() - 107), "* out " + line + "9\n");

    // One that takes nothing: kept until its queue has been full, with more
    // waiting, for the whole grace.
    for (int i = 0; i < 11000; ++i) game.Print(line);
    session.Pump(g_now);
    g_now += kPipeStalledMs - 1;
    session.Pump(g_now);
    EXPECT_FALSE(session.overflowed());
    g_now += 1;
    session.Pump(g_now);
    EXPECT_TRUE(session.overflowed());
    EXPECT_LE(session.queued_size(), kPipeClientQueueBytes);
    EXPECT_FALSE(session.WantsInput());
}

TEST(PipeSessionTest, AnIdleFollowerWithNothingToSendIsNeverLetGo) {
    FakeGame game;
    PipeSession session(&game, 1);
    Send(session, "1 follow\n");
    Take(session);
    g_now += 10 * kPipeStalledMs;
    game.Print("one line after a long quiet");
    session.Pump(g_now);
    EXPECT_FALSE(session.overflowed());
    EXPECT_EQ(Take(session), "* out one line after a long quiet\n");
}

TEST(PipeSessionTest, LargeAnswersAreCutToTheQueueAndSayBy) {
    FakeGame game;
    const std::string line(1000, 'q');
    for (int i = 0; i < 3000; ++i) game.Print(line + std::to_string(i));
    PipeSession session(&game, 1);
    Send(session, "1 tail 3000\n");
    const std::string tail = Take(session);
    // The newest lines that fit, then how many of how many.
    EXPECT_LE(tail.size(), kPipeClientQueueBytes);
    EXPECT_NE(tail.find("1 out " + line + "2999\n1 ok "), std::string::npos);
    EXPECT_EQ(tail.find(line + "0\n"), std::string::npos);
    EXPECT_NE(tail.find(" of 3000\n"), std::string::npos);
    Send(session, "2 search qqq\n");
    const std::string search = Take(session);
    EXPECT_EQ(search.rfind("2 out " + line + "0\n", 0), 0u); // the first matches
    EXPECT_NE(search.find(" of 3000\n"), std::string::npos);
}

TEST(PipeSessionTest, ManyUnansweredRequestsStopTheReading) {
    FakeGame game;
    PipeSession session(&game, 1);
    std::string requests = "1 run wait\n";
    for (int i = 2; i < 200; ++i) requests += std::to_string(i) + " version\n";
    Send(session, requests);
    EXPECT_FALSE(session.WantsInput());
    session.RunFinished(game.Run({}));
    session.Pump(g_now);
    EXPECT_TRUE(session.WantsInput());
    const std::string answers = Take(session);
    EXPECT_NE(answers.find("199 ok"), std::string::npos);
}

} // namespace
