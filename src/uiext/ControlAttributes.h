#pragma once
// Appliers of layout items: one object per item of a layout JSON file, holding what the item
// says of one skin control (name, rectangle, visibility, whether a position was given) and
// setting it on the live control: position, state pictures cut from the page's sprite sheets,
// and visibility.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/win/CDuiString.h"
#include "platform/win/WinTypes.h"

class CPaintManagerUI;
class CControlUI;

// "l,t,r,b": the value of a "pos" attribute.
CDuiString RectToString(const RECT& rc);

class CControlAttributes {
public:
    virtual ~CControlAttributes() = default;

    // Fills the fields from one item (an object; null reads as an empty object). Reading errors
    // end the reading of this item only and are reported, never thrown.
    virtual void LoadFromJson(const nlohmann::json& item);
    virtual CDuiString GetCtrlName() const;
    virtual RECT GetPos() const;
    virtual CDuiString GetVisible() const;
    // Applies the item; false only when the named control is not found.
    virtual bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) = 0;

    CDuiString GetPosText() const;

protected:
    // Reads "pos" when the item has it; throws on a malformed one.
    void ReadPosition(const nlohmann::json& item);
    // Finds the control and sets its "pos" when the item had one; null when not found.
    CControlUI* FindAndPlace(CPaintManagerUI* pm) const;
    bool HasPos() const { return m_posMarker != "PosNotExist"; }
    // "file='<sheet>' source='l,t,r,b'" with this control's rectangle.
    CDuiString SheetPicture(const CDuiString& sheet) const;
    // "normalimage", "hotimage", "pushedimage" from the three sheets at this control's rectangle.
    void SetStatePictures(CControlUI* control, const CDuiString& normal, const CDuiString& over,
                          const CDuiString& down) const;
    void SetVisibleAttr(CControlUI* control) const;

    std::string m_ctrlName;
    RECT m_rect{};
    std::string m_visible;
    std::string m_posMarker;
};

class CButtonAttributes : public CControlAttributes {
public:
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
};

class CComboAttributes : public CControlAttributes {
public:
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
};

class CLabelAttributes : public CControlAttributes {
public:
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
};

class COptionAttributes : public CControlAttributes {
public:
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
};

class SliderAttributes : public CControlAttributes {
public:
    void LoadFromJson(const nlohmann::json& item) override;
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
    CDuiString GetThumbImage() const;

private:
    std::string m_thumbImage;
};

class VerExAuttributes : public CControlAttributes {
public:
    bool Apply(CPaintManagerUI* pm, CDuiString normalSheet, CDuiString overSheet, CDuiString downSheet) override;
};
