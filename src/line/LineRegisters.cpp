/*
 * Publishing edits the private working image under a mutex, copies it into the back image and
 * exchanges that with the atomic middle slot. The reader trades its front image for the middle one
 * only when the fresh bit is set. The three indices stay a permutation of 0, 1 and 2, so writer
 * and reader never hold the same image.
 */
#include "line/LineRegisters.h"

#include <algorithm>
#include <cstring>

namespace kp {

LineRegisters::LineRegisters() {
    m_work[kLineVersion] = kLineMapVersion;
    for (LineImage& image : m_images)
        image[kLineVersion] = kLineMapVersion;
}

void LineRegisters::Publish(const GridEvaluation& verdict, const TestPageTable& pages,
                            const LineFigures& figures) {
    std::lock_guard lock(m_writeMutex);
    // Pages a larger shape showed earlier must read 0 in every image from now on.
    m_extent = std::max(m_extent, LineExtent(verdict.columns, verdict.rows));
    FillLineImage(m_work, m_extent, verdict, pages, figures);
    SwapInLocked();
}

void LineRegisters::PublishBoards(uint16_t boards) {
    std::lock_guard lock(m_writeMutex);
    m_work[kLineBoards] = boards;
    SwapInLocked();
}

void LineRegisters::SwapInLocked() {
    // Only the registers any shape has used can differ from zero.
    std::memcpy(m_images[static_cast<size_t>(m_back)].data(), m_work.data(),
                static_cast<size_t>(m_extent) * sizeof(uint16_t));
    // The release half makes the copied registers visible before the index. On the first publish 0
    // | 4 goes in and 1 comes back as the next image to fill.
    const uint8_t previous =
        m_middle.exchange(static_cast<uint8_t>(m_back | kFresh), std::memory_order_acq_rel);
    m_back = previous & 3;
}

const LineImage& LineRegisters::Latest() {
    if ((m_middle.load(std::memory_order_relaxed) & kFresh) != 0) {
        // The front index goes in without kFresh, so the next call does not swap back to this
        // older image.
        const uint8_t newest =
            m_middle.exchange(static_cast<uint8_t>(m_front), std::memory_order_acq_rel);
        m_front = newest & 3;
    }
    return m_images[static_cast<size_t>(m_front)];
}

} // namespace kp
