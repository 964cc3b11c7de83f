/*
 * Keeps the game's rules as state changed only by calls: newGame zeroes the counters and empties
 * the holes, advance runs one tick, press scores one click, and stop or togglePause end or suspend
 * play. Every random draw comes from the RandomSource, so fixed draws give repeatable games. press
 * ignores clicks while the game is over or paused, but advance checks neither flag, so the caller
 * must stop calling it.
 */
#include "extras/swat_game.h"

namespace {

constexpr QPoint HolePositions[SwatGame::HoleCount] = {{10, 10}, {200, 10}, {100, 100}, {10, 200}, {200, 200}};

} // namespace

QPoint SwatGame::holePosition(int hole)
{
    return HolePositions[hole];
}

SwatGame::SwatGame(RandomSource random) : m_random(std::move(random)) {}

void SwatGame::reset()
{
    m_gameOver = true;
    m_paused = false;
    m_liveTime = DefaultLiveTime;
    m_population = DefaultPopulation;
    m_gameTime = DefaultGameTime;
}

int SwatGame::clampGameTime(int ticks)
{
    if (ticks < 1)
        return DefaultGameTime;
    if (ticks > GameTimeMax)
        return GameTimeMax;
    return ticks;
}

void SwatGame::newGame()
{
    m_tick = 0;
    m_score = m_hits = m_misses = m_escaped = 0;
    m_paused = false;
    m_gameOver = false;
    m_holes.fill(Hole{});
}

SwatGame::TickResult SwatGame::advance()
{
    TickResult result;
    ++m_tick;
    // Only a draw below HoleCount places a critter, and only in an empty hole: with population 20,
    // 5 of the 20 values can; population 0 skips the draw and picks hole 0.
    const int r = m_population > 0 ? m_random(m_population) : 0;
    if (r >= 0 && r < HoleCount && m_holes[r].time == 0) {
        m_holes[r] = Hole{m_tick + m_liveTime, false};
        result.placed = r;
    }
    for (int i = 0; i < HoleCount; ++i) {
        Hole &hole = m_holes[i];
        // A critter placed at tick 5 with live time 10 gets time 15, stays through tick 15 and is
        // cleared at tick 16, costing one point unless it was hit.
        if (hole.time == 0 || hole.time >= m_tick)
            continue;
        hole.time = 0;
        if (!hole.dead) {
            m_score += EscapePoints;
            ++m_escaped;
        }
        result.cleared.append(i);
    }
    result.timeUp = m_tick >= m_gameTime;
    return result;
}

SwatGame::PressResult SwatGame::press(QPoint at, QSize liveSize)
{
    PressResult result;
    if (m_gameOver || m_paused)
        return result;
    result.counted = true;
    for (int i = 0; i < HoleCount; ++i) {
        Hole &hole = m_holes[i];
        if (hole.dead || hole.time == 0)
            continue;
        const QPoint corner = HolePositions[i];
        // Strictly inside: a click on the picture's edge does not count.
        if (at.x() > corner.x() && at.x() < corner.x() + liveSize.width() && at.y() > corner.y() &&
            at.y() < corner.y() + liveSize.height()) {
            m_score += HitPoints;
            hole.dead = true;
            // The hit critter stays twice as long as a live one would.
            hole.time = m_tick + 2 * m_liveTime;
            ++m_hits;
            result.hits.append(i);
        }
    }
    if (result.hits.isEmpty()) {
        m_score += MissPoints;
        ++m_misses;
        result.missed = true;
    }
    return result;
}

void SwatGame::stop()
{
    m_paused = false;
    m_gameOver = true;
    m_tick = m_gameTime;
    for (Hole &hole : m_holes) {
        if (hole.time != 0)
            hole = Hole{};
    }
}

bool SwatGame::togglePause()
{
    if (m_gameOver)
        return false;
    m_paused = !m_paused;
    return true;
}
