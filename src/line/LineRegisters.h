#pragma once

#include "line/LineMap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kp {

// The hand-over of the register image from the station to the line server. Three images take
// turns: the station fills one and swaps it in as the newest, the server takes the newest as
// the one it answers from; neither ever waits for the other, and an image the server holds is
// one step's whole, never touched until the server lets it go.
class LineRegisters {
public:
    LineRegisters();
    LineRegisters(const LineRegisters&) = delete;
    LineRegisters& operator=(const LineRegisters&) = delete;

    // Station side. A judged step; the station's threads call it one at a time (they serialise
    // among themselves here, never with the server).
    void Publish(const GridEvaluation& verdict, const TestPageTable& pages,
                 const LineFigures& figures);
    // Between steps (a board came or went, no step runs): the last image with other boards.
    void PublishBoards(uint16_t boards);

    // Server side, from one thread only: the newest image. It stays valid and unchanged until
    // the next call.
    const LineImage& Latest();

private:
    void SwapInLocked();

    std::mutex m_writeMutex;
    // The station's own image: always the last one published.
    LineImage m_work{};
    int m_extent = kLinePageBase; // registers written in every image so far
    std::array<LineImage, 3> m_images{};
    int m_back = 0;  // the station's, next to fill
    int m_front = 2; // the server's
    // The image between them; kFresh set when the station put it there since the server looked.
    static constexpr uint8_t kFresh = 4;
    std::atomic<uint8_t> m_middle{1};
};

} // namespace kp
