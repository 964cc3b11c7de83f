#pragma once

// The rules of the critter game: five holes, a tick every 100 ms, critters that appear by a
// random draw and escape after their live time, clicks that hit or miss, the score. The game
// window draws what this says and drives it with its timer and the mouse; tests drive it with
// a random source of their own and tick by tick.

#include <QList>
#include <QPoint>
#include <QSize>

#include <array>
#include <functional>

class SwatGame
{
public:
    // A uniformly drawn whole number from 0 to bound - 1 (bound is at least 1).
    using RandomSource = std::function<int(int bound)>;

    static constexpr int HoleCount = 5;
    static constexpr int DefaultLiveTime = 10;
    static constexpr int DefaultPopulation = 20;
    static constexpr int DefaultGameTime = 150;
    static constexpr int HitPoints = 5;
    static constexpr int MissPoints = -2;
    static constexpr int EscapePoints = -1;
    // The options dialog's slider ranges and the game time's limits.
    static constexpr int SpeedMax = 30;
    static constexpr int PopulationMax = 35;
    static constexpr int GameTimeMax = 9999;

    struct Hole
    {
        int time = 0; // 0: empty; else the tick after which the picture goes
        bool dead = false;
    };

    // Top-left corners of the holes' pictures.
    static QPoint holePosition(int hole);

    explicit SwatGame(RandomSource random);

    void setRandomSource(RandomSource random) { m_random = std::move(random); }

    // The state of a freshly opened game window: game over, not paused, default options.
    void reset();

    void newGame();

    struct TickResult
    {
        int placed = -1;      // the hole a critter appeared in
        QList<int> cleared;   // holes whose picture goes (hit or escaped)
        bool timeUp = false;  // the game time is over: stop the game
    };
    TickResult advance();

    struct PressResult
    {
        QList<int> hits;
        bool missed = false;
        bool counted = false; // false while the game is over or paused
    };
    // A mouse press at a point of the field; a hit must lie strictly inside a live critter's
    // picture of liveSize.
    PressResult press(QPoint at, QSize liveSize);

    // Ends the game (the Stop command and the end of the game time).
    void stop();
    // Pause / Continue; false (and nothing changes) while the game is over.
    bool togglePause();

    // Options.
    int liveTime() const { return m_liveTime; }
    int population() const { return m_population; }
    int gameTime() const { return m_gameTime; }
    void setLiveTime(int ticks) { m_liveTime = ticks; }
    void setPopulation(int population) { m_population = population; }
    void setGameTime(int ticks) { m_gameTime = ticks; }
    // The dialog's speed slider for a live time and back (30 at 1 tick, 0 at 31).
    static int speedForLiveTime(int liveTime) { return SpeedMax - liveTime + 1; }
    static int liveTimeForSpeed(int speed) { return SpeedMax - speed + 1; }
    // Below 1 the default, above 9999 that.
    static int clampGameTime(int ticks);

    // State.
    int tick() const { return m_tick; }
    int remaining() const { return m_gameTime - m_tick; }
    int score() const { return m_score; }
    int hits() const { return m_hits; }
    int misses() const { return m_misses; }
    int escaped() const { return m_escaped; }
    bool gameOver() const { return m_gameOver; }
    bool paused() const { return m_paused; }
    const std::array<Hole, HoleCount> &holes() const { return m_holes; }

private:
    RandomSource m_random;
    int m_liveTime = DefaultLiveTime;
    int m_population = DefaultPopulation;
    int m_gameTime = DefaultGameTime;
    int m_tick = 0;
    int m_score = 0;
    int m_hits = 0;
    int m_misses = 0;
    int m_escaped = 0;
    bool m_gameOver = true;
    bool m_paused = false;
    std::array<Hole, HoleCount> m_holes{};
};
