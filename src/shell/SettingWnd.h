#pragma once
// The settings window: language, start with the desktop and start hidden, the DPI popup, the
// overall lighting option, power saving, sleep and power-down times, the sensor options and the
// lift-off distance, the mouse's charge count, and the way to the updater. Every change is written
// to Set.ini at once and reported to the main window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/records/LanguageTypes.h"
#include "dui/UIlib.h"

// The language tag of an index: "lan_cn" for 0 ... "lan_sl" for 22; "lan_en" for every other.
const wchar_t* LanguageIndexToTag(int index);

// Shows or hides "StraightLine_Ver", "RippleCtrl_Ver" and "LODHeight_Ver" and names the lift-off
// options ("LODHeight1", "LODHeight2") after the sensor type.
void ShowSensorFeatures(CPaintManagerUI& pm, int sensorType);

// The number typed into an edit as _wtoi reads it, held to [low, high] (not a number: low).
int ClampTypedNumber(const CDuiString& text, int low, int high);

// The mouse's charge count, read through the device link: nothing while the mouse pages are busy,
// while another request holds the link (the UI thread never waits for it), or when the read fails.
std::optional<uint8_t> ReadChargeCount(bool busy);

// The [OthersUI] texts of a language file (key=text lines), for the window's text table when the
// opener has none.
std::vector<LanguageTextPair> ReadOthersTexts(const CDuiString& languageFile);

class Setting : public WindowImplBase {
public:
    Setting() = default;

    LPCTSTR GetWindowClassName() const override { return L"setting"; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    CDuiString GetSkinFile() override { return L"setting.xml"; }
    void Notify(TNotifyUI& msg) override;
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    // Escape closes the window as its close button does.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    // Writes or removes the autostart entry named name; its command gets " -silent" when start
    // hidden is on. 1 success, 0 failure, -1 removal found no entry.
    int SetAutoStart(int enable, const CDuiString& name);

    // Creates the window over mainWnd, centred, and runs it until it is destroyed. The object is
    // gone when this returns.
    void RunModal(HWND mainWnd);

    // Set by the opener.
    std::vector<LanguageTextPair> m_TextTable;
    int m_SensorType = 0;
    std::function<bool()> m_Busy;              // the mouse pages' busy flag (null: never busy)
    std::function<bool()> m_ProfileSwitching;  // the mouse pages' profile switch flag
    int m_RedPoint = 0;
    // The charge-count read (tests replace it); by default ReadChargeCount.
    std::function<std::optional<uint8_t>(bool busy)> m_ReadChargeCount = ReadChargeCount;
    // Where the read runs: the opener's device thread, so that its pauses are never slept on
    // the UI thread; the count shows once it is read. Null: read in place.
    std::function<void(std::function<void()>)> m_RunDeviceErrand;
    // Set.ini; the program folder's res/Set.ini when left empty.
    CDuiString m_SetIniPath;

    // Set by window init and the controls.
    HWND m_MainWnd = nullptr;
    int m_Language = 0;
    int m_DpiPopup = 0;
    int m_AutoStart = 0;
    int m_StartHidden = 0;
    int m_SavePower = 0;
    int m_StraightLine = 0;
    int m_RippleControl = 0;
    int m_LodHeight = 0;
    int m_SleepTime = 0;
    int m_PdTime = 0;
    uint8_t m_ChargeCount = 0;
    CDuiString m_ChargeCountText;
    int m_ProgrammaticUpdate = 0;
    int m_OverallLight = 0;

private:
    ~Setting() override = default;   // deletes itself in OnFinalMessage
    void ShowChargeCount(std::optional<uint8_t> count);
    // False once the window is gone: an answer that comes later is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void OnWindowInit();
    void OnSelectChanged(const CDuiString& name);
    void OnSlider(const CDuiString& name, bool released);
    void OnEdit(const CDuiString& name);
    void OnClicked(const CDuiString& name, CControlUI* sender);
    void OnAutoStartClick(CControlUI* sender);

    // The text query this window took over; it answers the keys this window's table lacks.
    IQueryControlText* m_PreviousTexts = nullptr;

    bool Busy() const;
    // Shows a time in the edit, the value label and the slider of one row.
    void ShowTime(const wchar_t* edit, const wchar_t* value, const wchar_t* slider, int minutes);
    void SliderRange(const wchar_t* slider, int* low, int* high) const;
    void WriteSet(const wchar_t* key, int value);
    void RaiseToTop();
    void SetOption(const wchar_t* name, bool selected);
    bool OptionSelected(const wchar_t* name) const;
};
