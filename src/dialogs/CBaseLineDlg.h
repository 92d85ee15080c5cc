#pragma once

#include "dialogs/DialogUnits.h"
#include "settings/Baseline.h"
#include "settings/SettingsTarget.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace kp {

class CColorBar;
class GridModel;

// The baseline dialog (template 132): takes readings of one page's live values, averages the
// ticked ones into new references, derives the limits and switches channels. After OK the
// owner hands WriteBack the boards attached by then. Each control's objectName is its id.
class CBaseLineDlg : public QDialog {
public:
    // page is clamped to a page of the table and of the main grid's shape.
    CBaseLineDlg(SettingsTarget& target, int page, UserPrompts& prompts, std::string rawDataFolder,
                 QWidget* parent = nullptr);
    ~CBaseLineDlg() override;

    // The working copies; read by the owner and by tests.
    const BaselineWork& Work() const { return m_work; }
    const BaselineFields& Fields() const { return m_fields; }
    int32_t ReadCount() const { return m_readCount; }
    CColorBar& PageGrid() { return *m_pageGrid; }
    GridModel& PageModel() { return *m_pageModel; }

    void OnRead();
    void OnAverage();
    void OnSetLimits();
    void OnByPercent();
    void OnByValue();
    void OnAllOn();
    void OnAllOff();
    void OnOK();
    // Cancel, Escape and the close box: a mask that all-on or all-off gave the page goes back.
    void reject() override;
    // After OK: the page and every board in attachedNow (those attached when OK was pressed,
    // not when the dialog opened) take the edited settings; without a board nothing changes.
    void WriteBack(SettingsTarget& attachedNow) const;
    void OnSaveReadings();
    void OnLoadReadings();

    // Controls <-> members; false (after the message, focus on the field) on an invalid field.
    bool UpdateData(bool saveAndValidate);

private:
    void OnInitDialog();
    void BuildControls();
    void SetupListView(QTableWidget* list);
    std::optional<int32_t> AverageColumn(int column) const;
    void InsertReadingRow(const QString& label, bool ticked, int32_t slot);
    void ParseReadingLine(std::string_view line, int32_t slot);
    void SetAllMasks(uint8_t value);
    void TakeMaskFromGrid();
    bool ExchangeInt(QLineEdit* edit, int32_t& member, std::optional<int32_t> min = std::nullopt,
                     std::optional<int32_t> max = std::nullopt);
    void FailField(QLineEdit* edit, const char* message);

    SettingsTarget& m_target;
    UserPrompts& m_prompts;
    std::string m_rawDataFolder;
    BaselineWork m_work;     // the page being edited and its working arrays
    BaselineFields m_fields; // m_rangeMin ... m_byValue
    DialogUnits m_units;

    QTableWidget* m_averageList = nullptr;  // 1008
    QTableWidget* m_readingsList = nullptr; // 1004
    QLineEdit* m_rangeMinEdit = nullptr;    // 1015
    QLineEdit* m_rangeMaxEdit = nullptr;    // 1016
    QLineEdit* m_percentEdit = nullptr;     // 1011
    QLineEdit* m_upperOffsetEdit = nullptr; // 1013
    QLineEdit* m_lowerOffsetEdit = nullptr; // 1014
    QCheckBox* m_byPercentCheck = nullptr;  // 1010
    QCheckBox* m_byValueCheck = nullptr;    // 1012

    int32_t m_readCount = 0;
    std::array<ChannelValues, kMaxReadings> m_readings{};
    // The one-cell grid the dialog feeds and judges (large: kept off the stack), and the
    // widget over 1018, a child of this dialog, that draws it.
    std::unique_ptr<GridModel> m_pageModel;
    CColorBar* m_pageGrid = nullptr;
    bool m_averaged = false;
    // The page's mask when the dialog opened, and the one all-on or all-off gave it since.
    std::array<uint8_t, kChannels> m_maskAtOpen{};
    std::optional<std::array<uint8_t, kChannels>> m_maskSetHere;
};

} // namespace kp
