/*
 * Reads control entries of a JSON layout and applies them to the controls of a DuiLib window.
 * LoadFromJson comes first and stores the name, the rectangle and the type's further texts; Apply
 * then finds the control by that name, places it and, for most types, cuts its state pictures out
 * of the sheets it is given. A position marker, reset at the start of each load and emptied once a
 * whole "pos" was read, records whether the rectangle counts. JSON errors end the reading of that
 * entry and are logged, not passed to the caller.
 */
#include "uiext/ControlAttributes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"
#include "uiext/LayoutJson.h"

using namespace plenk::layout;

namespace {

// Lives as long as the program, because ItemObject returns a reference to it for a null item.
const nlohmann::json kEmptyItem = nlohmann::json::object();

const nlohmann::json& ItemObject(const nlohmann::json& item)
{
    return item.is_null() ? kEmptyItem : item;
}

// A coordinate of a layout file: values beyond the int range stop at its ends.
int SaturatedInt(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "pos": [x, y, w, h] as the rectangle x, y, x + w, y + h, each edge saturating at the ends of
// the int range. Throws on fewer than four elements or an element that is not an integer.
RECT ReadPos(const nlohmann::json& pos)
{
    // Each number is held to the int range before the sums, so x + w cannot overflow long long:
    // 2147483647 + 2147483647 is 4294967294, which then saturates to 2147483647. An ordinary [10,
    // 20, 30, 40] gives 10,20,40,60. Elements after the fourth are ignored, and a negative width
    // is kept, giving a right edge left of the left one.
    long long v[4];
    for (int i = 0; i < 4; ++i) {
        // at() throws for a short array and for a value that is no array; both errors derive from
        // the json::exception that the LoadFromJson methods catch.
        const nlohmann::json& e = pos.at(static_cast<size_t>(i));
        if (!e.is_number_integer())
            throw nlohmann::json::type_error::create(302, "\"pos\" holds a value that is not an integer", &e);
        // An unsigned value above the int64 range is as far out as the largest signed one.
        v[i] = e.is_number_unsigned() && e.get<uint64_t>() > uint64_t(std::numeric_limits<long long>::max())
            ? std::numeric_limits<long long>::max()
            : e.get<long long>();
        v[i] = SaturatedInt(v[i]);
    }
    RECT rc;
    rc.left = static_cast<int>(v[0]);
    rc.top = static_cast<int>(v[1]);
    rc.right = SaturatedInt(v[0] + v[2]);
    rc.bottom = SaturatedInt(v[1] + v[3]);
    return rc;
}

} // namespace

CDuiString RectToString(const RECT& rc)
{
    return CDuiString::Formatted(L"%d,%d,%d,%d", rc.left, rc.top, rc.right, rc.bottom);
}

void CControlAttributes::ReadPosition(const nlohmann::json& item)
{
    // The rectangle and the marker change together, once the whole position is read: a
    // malformed "pos" (and an item whose reading ended before it) leaves the control where the
    // skin put it.
    m_posMarker = "PosNotExist";
    if (item.contains("pos")) {
        m_rect = ReadPos(item.at("pos"));
        m_posMarker.clear();
    }
}

void CControlAttributes::LoadFromJson(const nlohmann::json& itemIn)
{
    // Reset here as well as in ReadPosition, since a bad name or "visible" ends the reading before
    // that call and a reused object would keep its earlier marker.
    m_posMarker = "PosNotExist";
    try {
        const nlohmann::json& item = ItemObject(itemIn);
        // The name is read first, so that an entry with a malformed "pos" can still be found by
        // Apply, only without being moved.
        m_ctrlName = RequiredString(item, "ctrlname");
        m_visible = item.contains("visible") ? RequiredString(item, "visible") : std::string("VisNoChange");
        ReadPosition(item);
    } catch (const nlohmann::json::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
    }
}

CDuiString CControlAttributes::GetCtrlName() const { return Wide(m_ctrlName); }
RECT CControlAttributes::GetPos() const { return m_rect; }
CDuiString CControlAttributes::GetVisible() const { return Wide(m_visible); }
CDuiString CControlAttributes::GetPosText() const { return Wide(m_posMarker); }

CControlUI* CControlAttributes::FindAndPlace(CPaintManagerUI* pm) const
{
    // A control without a position is still returned; null means only that there is no manager or
    // no control of that name, which the Apply methods report as false.
    CControlUI* control = pm ? pm->FindControl(GetCtrlName()) : nullptr;
    if (control && HasPos())
        control->SetAttribute(L"pos", RectToString(m_rect));
    return control;
}

CDuiString CControlAttributes::SheetPicture(const CDuiString& sheet) const
{
    // The control's own rectangle is also the source rectangle, so the sheet is laid out in the
    // same coordinates as the window. With the rectangle 10,20,40,60 the source is '10,20,40,60'.
    return CDuiString::Formatted(L"file='%s' source='%d,%d,%d,%d'", sheet.GetData(), m_rect.left, m_rect.top,
                                 m_rect.right, m_rect.bottom);
}

void CControlAttributes::SetStatePictures(CControlUI* control, const CDuiString& normal, const CDuiString& over,
                                           const CDuiString& down) const
{
    control->SetAttribute(L"normalimage", SheetPicture(normal));
    control->SetAttribute(L"hotimage", SheetPicture(over));
    control->SetAttribute(L"pushedimage", SheetPicture(down));
}

void CControlAttributes::SetVisibleAttr(CControlUI* control) const
{
    if (m_visible != "VisNoChange")
        control->SetAttribute(L"visible", GetVisible());
}

bool CButtonAttributes::Apply(CPaintManagerUI* pm, CDuiString normal, CDuiString over, CDuiString down)
{
    CControlUI* c = FindAndPlace(pm);
    if (!c)
        return false;
    // An empty normal name means no sheets were given, and the button is then only placed.
    // Pictures also need a position, but visibility here needs only the sheets, unlike in the
    // combo, label and option versions.
    const bool sheets = !normal.IsEmpty();
    if (HasPos() && sheets)
        SetStatePictures(c, normal, over, down);
    if (sheets)
        SetVisibleAttr(c);
    // True says that the control was found, even if nothing on it was changed.
    return true;
}

bool CComboAttributes::Apply(CPaintManagerUI* pm, CDuiString normal, CDuiString over, CDuiString down)
{
    CControlUI* c = FindAndPlace(pm);
    if (!c)
        return false;
    if (HasPos() && !normal.IsEmpty()) {
        SetStatePictures(c, normal, over, down);
        SetVisibleAttr(c);
    }
    return true;
}

bool CLabelAttributes::Apply(CPaintManagerUI* pm, CDuiString normal, CDuiString, CDuiString)
{
    CControlUI* c = FindAndPlace(pm);
    if (!c)
        return false;
    if (HasPos() && !normal.IsEmpty()) {
        // A label has one picture for all states, so the over and down sheets are not used.
        c->SetAttribute(L"bkimage", SheetPicture(normal));
        SetVisibleAttr(c);
    }
    return true;
}

bool COptionAttributes::Apply(CPaintManagerUI* pm, CDuiString normal, CDuiString over, CDuiString down)
{
    CControlUI* c = FindAndPlace(pm);
    if (!c)
        return false;
    if (HasPos() && !normal.IsEmpty()) {
        SetStatePictures(c, normal, over, down);
        c->SetAttribute(L"Selectedimage", SheetPicture(down));
        SetVisibleAttr(c);
    }
    return true;
}

void SliderAttributes::LoadFromJson(const nlohmann::json& itemIn)
{
    m_posMarker = "PosNotExist";
    try {
        const nlohmann::json& item = ItemObject(itemIn);
        m_ctrlName = RequiredString(item, "ctrlname");
        // Read before the position: an entry that fails here leaves the slider where the skin put
        // it. "visible" is not read for sliders.
        m_thumbImage = RequiredString(item, "thumbimage");
        ReadPosition(item);
    } catch (const nlohmann::json::exception& e) {
        OutputDebugStringA(e.what());
    }
}

CDuiString SliderAttributes::GetThumbImage() const { return Wide(m_thumbImage); }

bool SliderAttributes::Apply(CPaintManagerUI* pm, CDuiString, CDuiString, CDuiString)
{
    // Only places the slider; the sheets are ignored, and the thumb picture is left to the caller
    // through GetThumbImage.
    return FindAndPlace(pm) != nullptr;
}

bool VerExAuttributes::Apply(CPaintManagerUI* pm, CDuiString normal, CDuiString over, CDuiString down)
{
    CControlUI* c = FindAndPlace(pm);
    if (!c)
        return false;
    // The position alone decides here: the sheet names are used as they come, and the entry's
    // visibility is not applied.
    if (!HasPos())
        return true;
    SetStatePictures(c, normal, over, down);
    c->SetAttribute(L"selectedimage", SheetPicture(down));
    // the children are looked up below the control, whichever container class carries them
    if (!c->GetInterface(L"IContainer"))
        return true;
    // Searching below c rather than in the whole window lets several such controls each have
    // children with these same names.
    auto child = [pm, c](LPCTSTR name) { return pm->FindSubControlByName(c, name); };
    if (CControlUI* sw = child(L"switch")) {
        sw->SetAttribute(L"pos", L"34,9,67,15");
        // The source is a fixed place in the sheet, independent of m_rect. It measures 33 by 6
        // (255 - 222, 53 - 47), the same as the position 34,9,67,15, so the picture is not scaled;
        // change both together.
        const wchar_t* fmt = L"file='%s' source='222,47,255,53'";
        sw->SetAttribute(L"normalimage", CDuiString::Formatted(fmt, normal.GetData()));
        sw->SetAttribute(L"hotimage", CDuiString::Formatted(fmt, over.GetData()));
        sw->SetAttribute(L"pushedimage", CDuiString::Formatted(fmt, down.GetData()));
        sw->SetAttribute(L"selectedimage", CDuiString::Formatted(fmt, down.GetData()));
    }
    if (CControlUI* value = child(L"value"))
        value->SetAttribute(L"pos", L"0,40,40,70");
    if (CControlUI* color = child(L"color"))
        color->SetAttribute(L"pos", L"0,80,40,90");
    return true;
}
