/*
 * Holds the state of one tracked finger as plain getters and setters with no logic of its own: its
 * start time and point, its last point and direction, its flags and its touch type. While the
 * finger moves, the Santa controller reads startPoint and lastDirection. After each sideways slap
 * it moves the start to the current point and records the slap's direction.
 */
#pragma once
// One finger followed from touch-down: where and when it started, whether it has moved.
#include "platform/Geometry.h"
#include "platform/Touch.h"

class TouchS {
public:
    double startTime() const { return startTime_; }
    void setStartTime(double t) { startTime_ = t; }
    plat::Point startPoint() const { return startPoint_; }
    void setStartPoint(plat::Point p) { startPoint_ = p; }
    plat::Point lastPoint() const { return lastPoint_; }
    void setLastPoint(plat::Point p) { lastPoint_ = p; }
    bool removeFlag() const { return removeFlag_; }
    void setRemoveFlag(bool b) { removeFlag_ = b; }
    const plat::Touch* origTouch() const { return origTouch_; }
    void setOrigTouch(const plat::Touch* t) { origTouch_ = t; }
    std::uint64_t touchId() const { return touchId_; }
    void setTouchId(std::uint64_t id) { touchId_ = id; }
    bool didMove() const { return didMove_; }
    void setDidMove(bool b) { didMove_ = b; }
    bool resetStartPositionOnMove() const { return resetStartPositionOnMove_; }
    void setResetStartPositionOnMove(bool b) { resetStartPositionOnMove_ = b; }
    double lastFlick() const { return lastFlick_; }
    void setLastFlick(double f) { lastFlick_ = f; }
    plat::Point lastDirection() const { return lastDirection_; }
    void setLastDirection(plat::Point d) { lastDirection_ = d; }
    int touchType() const { return touchType_; }
    void setTouchType(int t) { touchType_ = t; }

private:
    double startTime_ = 0;
    // The controller moves startPoint_ to the current point after each sideways slap, so the next
    // slap is measured from where the last one was taken.
    plat::Point startPoint_, lastPoint_;
    bool removeFlag_ = false;
    const plat::Touch* origTouch_ = nullptr;  // not owned; matched by touchId_
    std::uint64_t touchId_ = 0;
    bool didMove_ = false;
    bool resetStartPositionOnMove_ = false;
    double lastFlick_ = 0;
    // Only x is read, by the slap code: it is set to -1 after a left slap and 1 after a right
    // slap, and a slap in the same direction as the last one is skipped.
    plat::Point lastDirection_;
    int touchType_ = 0;
};
