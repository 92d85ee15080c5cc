/*
 * Fills pages with their starting values and steps the acquisition counter, which goes from 4 back
 * to 0.
 */
#include "pages/TestPage.h"

namespace kp {

void TestPage::SetDefaults() {
    thresholdHigh.fill(1100);
    thresholdLow.fill(500);
    mask.fill(MaskOff);
    liveValue.fill(0);
    refData.fill(700);
    rangeMax = 1500;
    rangeMin = 10;
    offsetType = 1;
    offsetPercent = 10.0f;
    offsetUpper = 100;
    offsetLower = 100;
}

// Resets the pages only; nextStationPage keeps its value.
void TestPageTable::SetDefaults() {
    for (auto& page : m_pages)
        page.SetDefaults();
}

void TestPageTable::AdvanceStationPage() {
    nextStationPage =
        nextStationPage < kStationCycle - 1 ? static_cast<uint8_t>(nextStationPage + 1) : 0;
}

} // namespace kp
