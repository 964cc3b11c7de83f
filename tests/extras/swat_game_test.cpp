/*
 * Tests SwatGame's tick and click rules using a ScriptedRandom that supplies chosen draws, so each
 * test decides which hole gets a critter. A test builds the game around the random source and
 * starts it with newGame. It then queues a draw just before the advance that consumes it, and
 * checks what advance and press return along with the counters and hole states. Lifetimes are
 * traced in tick numbers: a critter placed on tick t with live time L has time t + L and is
 * cleared by the first advance after that tick. The option conversions and the game-time clamp are
 * checked as static functions with no game.
 */
#include "extras/swat_game.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Hands out the draws it was given, in order; with none left it draws the bound's top, which
// places no critter for populations above five.
class ScriptedRandom
{
public:
    std::deque<int> draws;
    // Every bound the game asked for, in order; if it stays empty, the game never drew.
    std::vector<int> bounds;

    SwatGame::RandomSource source()
    {
        // The lambda captures this, so the ScriptedRandom must outlive the game that holds the
        // source; each test declares it before the game, so it is destroyed after the game.
        return [this](int bound) {
            bounds.push_back(bound);
            if (draws.empty())
                return bound - 1;
            const int r = draws.front();
            draws.pop_front();
            return r;
        };
    }
};

// Size of the live picture passed to press: a hit needs the click strictly inside the 40 by 30
// rectangle that starts at the hole's position.
const QSize Live(40, 30);

TEST(SwatGame, CritterAppearsAndEscapesAfterItsLiveTime)
{
    ScriptedRandom random;
    SwatGame game(random.source());
    game.reset();
    game.newGame();
    random.draws = {3};
    SwatGame::TickResult first = game.advance();
    EXPECT_EQ(first.placed, 3);
    // The critter is placed on tick 1 with the default live time, which the loop below shows is
    // ten. Its time is 11, so it survives ticks 2 to 11 and is cleared on tick 12.
    EXPECT_EQ(game.holes()[3].time, 1 + SwatGame::DefaultLiveTime);
    // Still there at tick 11, gone after it.
    for (int tick = 2; tick <= 11; ++tick)
        EXPECT_TRUE(game.advance().cleared.isEmpty()) << tick;
    const SwatGame::TickResult gone = game.advance();
    EXPECT_EQ(gone.cleared, QList<int>{3});
    EXPECT_EQ(game.escaped(), 1);
    EXPECT_EQ(game.score(), SwatGame::EscapePoints);
    // The first draw was bounded by the default population.
    EXPECT_EQ(random.bounds.front(), SwatGame::DefaultPopulation);
}

TEST(SwatGame, DrawsDecideTheHoleOnlyBelowFive)
{
    // With population 20, a draw of 4 picks hole 4 and a draw of 5 places nothing. With population
    // 1 the only draw is 0. With population 0 the game draws nothing and still fills hole 0.
    const struct
    {
        const char *name;
        int population;
        int draw;
        int placed;
    } cases[] = {
        {"HoleFour", 20, 4, 4},
        {"DrawOfFiveIsNoCritter", 20, 5, -1},
        {"PopulationOneOnlyHoleZero", 1, 0, 0},
        {"PopulationZeroDrawsNothingAndUsesHoleZero", 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random;
        SwatGame game(random.source());
        game.setPopulation(c.population);
        game.newGame();
        random.draws = {c.draw};
        EXPECT_EQ(game.advance().placed, c.placed);
        // Population zero must skip the random source entirely rather than ask for a bound of
        // zero.
        if (c.population == 0) {
            EXPECT_TRUE(random.bounds.empty());
        }
        // An occupied hole takes no second critter.
        if (c.placed >= 0) {
            // Redrawing the hole that was just filled shows that an occupied hole is not filled
            // again.
            random.draws = {c.placed};
            EXPECT_EQ(game.advance().placed, -1);
        }
    }
}

TEST(SwatGame, HitsCountOnlyStrictlyInsideTheLivePicture)
{
    const QPoint corner = SwatGame::holePosition(2); // (100, 100)
    const struct
    {
        const char *name;
        QPoint at;
        bool hit;
    } cases[] = {
        {"Inside", corner + QPoint(1, 1), true},
        {"LeftEdge", corner + QPoint(0, 10), false},
        {"TopEdge", corner + QPoint(10, 0), false},
        {"RightEdge", corner + QPoint(Live.width(), 10), false},
        {"BottomEdge", corner + QPoint(10, Live.height()), false},
        {"InsideBottomRight", corner + QPoint(Live.width() - 1, Live.height() - 1), true},
        {"OtherHole", SwatGame::holePosition(0) + QPoint(5, 5), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random;
        SwatGame game(random.source());
        game.newGame();
        random.draws = {2};
        game.advance();
        const SwatGame::PressResult result = game.press(c.at, Live);
        EXPECT_TRUE(result.counted);
        EXPECT_EQ(result.hits.size(), c.hit ? 1 : 0);
        EXPECT_EQ(result.missed, !c.hit);
        // Each counted press is exactly one hit or one miss, scored with HitPoints or MissPoints.
        EXPECT_EQ(game.score(), c.hit ? SwatGame::HitPoints : SwatGame::MissPoints);
        EXPECT_EQ(game.hits() + game.misses(), 1);
        EXPECT_EQ(game.holes()[2].dead, c.hit);
    }
}

TEST(SwatGame, HitCritterStaysTwiceTheLiveTimeAndCostsNothingWhenItGoes)
{
    ScriptedRandom random;
    SwatGame game(random.source());
    game.setLiveTime(4);
    game.newGame();
    random.draws = {0};
    game.advance();              // tick 1: critter until after tick 5
    game.advance();              // tick 2
    game.press(QPoint(20, 20), Live);
    // The hit lands on tick 2 with live time 4, so time becomes 2 + 8 = 10. The dead critter stays
    // through tick 10 and goes on tick 11, as the loop below checks.
    EXPECT_EQ(game.holes()[0].time, 2 + 2 * 4);
    // A dead critter is no target: a second click on it is a miss.
    game.press(QPoint(20, 20), Live);
    EXPECT_EQ(game.misses(), 1);
    for (int tick = 3; tick <= 10; ++tick)
        EXPECT_TRUE(game.advance().cleared.isEmpty()) << tick;
    EXPECT_EQ(game.advance().cleared, QList<int>{0}); // tick 11
    // The dead critter leaving is not an escape, so the score holds only the hit and the later
    // miss.
    EXPECT_EQ(game.escaped(), 0);
    EXPECT_EQ(game.score(), SwatGame::HitPoints + SwatGame::MissPoints);
}

TEST(SwatGame, GameTimeEndsTheGameAndStopClearsTheHoles)
{
    ScriptedRandom random;
    SwatGame game(random.source());
    game.setGameTime(3);
    game.newGame();
    random.draws = {1};
    EXPECT_FALSE(game.advance().timeUp);
    EXPECT_FALSE(game.advance().timeUp);
    EXPECT_TRUE(game.advance().timeUp);
    // advance reports timeUp on tick 3, but the test calls stop itself. After stop, the tick stays
    // at 3 and the hole filled on tick 1 is emptied.
    game.stop();
    EXPECT_TRUE(game.gameOver());
    EXPECT_EQ(game.tick(), 3);
    EXPECT_EQ(game.holes()[1].time, 0);
    // Clicks and pauses of a finished game count for nothing.
    EXPECT_FALSE(game.press(QPoint(210, 20), Live).counted);
    // togglePause answers false for a finished game; in the next test it answers true when it
    // pauses a running one.
    EXPECT_FALSE(game.togglePause());
    EXPECT_EQ(game.misses(), 0);
}

TEST(SwatGame, PausedGameIgnoresClicksAndNewGameStartsClean)
{
    ScriptedRandom random;
    SwatGame game(random.source());
    game.newGame();
    random.draws = {0};
    game.advance();
    ASSERT_TRUE(game.togglePause());
    EXPECT_FALSE(game.press(QPoint(20, 20), Live).counted);
    game.newGame();
    EXPECT_FALSE(game.paused());
    // newGame clears the pause, the holes and the tick count together.
    EXPECT_EQ(game.holes()[0].time, 0);
    EXPECT_EQ(game.tick(), 0);
}

TEST(SwatGame, OptionValuesAndClamps)
{
    // Speed and live time run in opposite directions: speed 30 gives live time 1, speed 0 gives
    // 31, and speedForLiveTime maps the default of ten to 21.
    EXPECT_EQ(SwatGame::liveTimeForSpeed(30), 1);
    EXPECT_EQ(SwatGame::liveTimeForSpeed(0), 31);
    EXPECT_EQ(SwatGame::speedForLiveTime(SwatGame::DefaultLiveTime), 21);
    // Pairs of input and expected result: zero and negative times become 150 rather than 1, 1
    // stays, and anything above 9999 is cut to 9999.
    const int clamps[][2] = {{0, 150}, {-5, 150}, {1, 1}, {9999, 9999}, {12000, 9999}};
    for (const auto &c : clamps)
        EXPECT_EQ(SwatGame::clampGameTime(c[0]), c[1]) << c[0];
}

} // namespace
