#!/usr/bin/env python3
"""Writes the example model's resource files (model folder MouseA, function texts, macro
library and built-in macro lists) in the program's own file format, so that the values that
must agree with each other (key map, LED codes, DPI gears, factory DPI levels) come from one
place. Run from the repository root: python3 tools/exampledata/make_example_model.py
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res")

# ---- the model ------------------------------------------------------------------------------

# UI button n: (device button number, factory function code). UI buttons 0-11 are device
# buttons 0-11, the thirteenth is the extra device button 18.
KEYS = [(0, 1), (1, 3), (2, 2), (3, 4), (4, 5), (5, 11), (6, 12), (7, 6), (8, 22), (9, 21),
        (10, 10), (11, 32), (18, 33)]

# LED modes 0-7 exist (device codes 0x81-0x88); 8-13 do not.
LED_CODES = [0x81 + m for m in range(8)] + [0] * 6

# Sensor type 3: gears of 100 DPI from 100 to 12000; value = DPI, code = the 2-bit range.
SENSOR = 3
GEARS = [100 * g for g in range(1, 121)]


def gear_code(dpi):
    return 0 if dpi <= 1600 else 1 if dpi <= 3200 else 2 if dpi <= 6400 else 3


def gear_of(dpi):
    return GEARS.index(dpi) + 1


UI_DPI_GEAR_NUM = 6
FACTORY_DPI = [
    [400, 800, 1600, 2400, 3200, 6400, 8000, 12000],
    [800, 1200, 1600, 2000, 3200, 4800, 6400, 12000],
    [400, 800, 1200, 1600, 2400, 3200, 4800, 12000],
]
FACTORY_LEVEL = [2, 1, 3]
LEVEL_COLOURS = [0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFFFF8000]
LED_COLOURS = [0xFFFF0000, 0xFFFF8000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF]
FACTORY_LED_MODE = [2, 3, 1]

# [LEDEN] rows: control of the mode list, animation, offered, then the 28 control flags
# (colour, 7 colour buttons, 7 colour checks, brightness x3, speed x3, symmetry x2, direction x5).
def leden(mode, gif, offered, colour=0, slots=0, checks=0, bright=0, speed=0, symmetry=0, direction=(0, 0, 0, 0)):
    flags = [colour] + [1 if k < slots else 0 for k in range(7)] + [1 if k < checks else 0 for k in range(7)]
    flags += [bright] * 3 + [speed] * 3 + [symmetry] * 2
    flags += [1 if any(direction) else 0] + list(direction)
    row = ["list_MouseLed_Mode%d" % mode, gif, str(offered)] + [str(f) for f in flags]
    assert len(row) == 31
    return ",".join(row)


LEDEN = [
    leden(0, "led_off.gif", 1),
    leden(1, "led_static.gif", 1, colour=1, slots=1, bright=1),
    leden(2, "led_breath.gif", 1, colour=1, slots=7, checks=7, bright=1, speed=1),
    leden(3, "led_rainbow.gif", 1, bright=1, speed=1),
    leden(4, "led_wave.gif", 1, bright=1, speed=1, direction=(1, 1, 0, 0)),
    leden(5, "led_reactive.gif", 1, colour=1, slots=1, bright=1, speed=1),
    leden(6, "led_flash.gif", 1, colour=1, slots=7, checks=7, bright=1, speed=1),
    leden(7, "led_neon.gif", 1, bright=1, speed=1, symmetry=1, direction=(1, 1, 1, 1)),
] + [leden(m, "", 0) for m in range(8, 14)]


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))


def write_json(path, doc):
    # The program's format: indent 4, keys in byte order, CR LF, no final line end.
    write_text(path, json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False).replace("\n", "\r\n"))


# The arrays of the macro library that the program holds packed and writes on one line: the step
# arrays and the names, when all their entries are numbers (or pairs of numbers) of 0 to 2^32-1.
PACKED_KEYS = ("macSta", "macVal", "extVal", "macDly", "GrpName", "MacroName")


def packable(a):
    def number(v):
        return isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 0xFFFFFFFF
    if not isinstance(a, list) or not a:
        return False
    if all(number(v) for v in a):
        return True
    return all(isinstance(v, list) and len(v) == 2 and all(number(x) for x in v) for v in a)


def write_library_json(path, doc):
    compact = []

    def mark(node):
        if isinstance(node, dict):
            out = {}
            for key, value in node.items():
                if key in PACKED_KEYS and packable(value):
                    compact.append(json.dumps(value, separators=(",", ":")))
                    out[key] = "@@packed%d@@" % (len(compact) - 1)
                else:
                    out[key] = mark(value)
            return out
        if isinstance(node, list):
            return [mark(v) for v in node]
        return node

    text = json.dumps(mark(doc), indent=4, sort_keys=True, ensure_ascii=False)
    for i, array in enumerate(compact):
        text = text.replace('"@@packed%d@@"' % i, array, 1)
    write_text(path, text.replace("\n", "\r\n"))


def device_feature():
    lines = ["[Init]", "MutexName=PlenkM1ConfigTool", "",
             "[Config]", "ResPath=res/res_black", "PreResPath1=res/res_black", "PreResPath2=res/res_white",
             "LED_MODE_SW_EN=1", "WriteTimes=4", "UI_DPI_GEAR_NUM=%d" % UI_DPI_GEAR_NUM,
             "RemoteFirmWareVersion=V1.0.3", "RemoteCustomVersion=PLENK-M1-STD", "DongleFirmWareVersion=V1.0.1", "",
             "[KEYMAP]", "KeyNum=%d" % len(KEYS)]
    lines += ["K%d_MAP=%d" % (n + 1, dev + 1) for n, (dev, _) in enumerate(KEYS)]
    lines += ["K%d_DEF=%d" % (n + 1, code) for n, (_, code) in enumerate(KEYS)]
    lines += ["", "[LEDMAP]"] + ["LED%d_MAP=%d" % (m, c) for m, c in enumerate(LED_CODES)]
    lines += ["", "[LEDEN]"] + ["%d=%s" % (m, row) for m, row in enumerate(LEDEN)]
    lines += ["", "[Chip%d]" % SENSOR, "DPI_GEAR_NUM=%d" % len(GEARS)]
    lines += ["%d=%d,%d,%d" % (g + 1, dpi, dpi, gear_code(dpi)) for g, dpi in enumerate(GEARS)]
    gears = [",".join(str(gear_of(d)) for d in FACTORY_DPI[p]) for p in range(3)]
    lines += ["", "[ChipReset%d]" % SENSOR]
    lines += ["profile%d=%s" % (p, gears[p]) for p in range(3)]
    lines += ["profile_reset%d=%s" % (p, gears[p]) for p in range(3)]
    lines += ["", "[RANDOM]"] + ["Profile%d=0" % s for s in range(4)]
    lines += ["", "[MacUsed]"] + ["%d=0" % p for p in range(3)]
    return "\r\n".join(lines) + "\r\n"


def mouse_config():
    keys = {}
    macros = {}
    for n in range(20):
        code = KEYS[n][1] if n < len(KEYS) else 0
        keys["btn_MouseKey_Click%d" % n] = [code] * 4
        macros["btn_MouseKey_Click%d" % n] = [{"grpGuid": "", "macGuid": ""}] * 4
    adv = []
    for p in range(3):
        o = {"cruseldpi": FACTORY_LEVEL[p], "firevalue": 20, "rateusbvalue": 3}
        for j in range(8):
            o["ctrl_MouseAdv_Dpi%d" % j] = [1 if j < UI_DPI_GEAR_NUM else 0, gear_of(FACTORY_DPI[p][j]), LEVEL_COLOURS[j]]
        adv.append(o)
    led = []
    for p in range(3):
        modes = []
        for m in range(14):
            o = {"curselmode": FACTORY_LED_MODE[p] if m == 0 else 0, "brightnessvalue": 4, "frequencyvalue": 3,
                 "directionsel": 0}
            for c in range(7):
                o["ctrl_MouseLed_Col%d" % c] = [1, LED_COLOURS[c]]
            modes.append(o)
        led.append(modes)
    return {"mouseconfig": {"mousekey": keys, "mousekeyMacro": macros, "mouseadv": adv, "mouseled": led,
                            "mousemain": {"curporfile": 0, "ver": 1}}}


# ---- function texts -------------------------------------------------------------------------

# code: (item suffix, list name, list, label)
FUNCTIONS = {
    0: ("Disable", "Disable", "Mouse", "Disable"),
    1: ("LeftClick", "Left Click", "Mouse", "Left Click"),
    2: ("MiddleClick", "Middle Click", "Mouse", "Middle Click"),
    3: ("RightClick", "Right Click", "Mouse", "Right Click"),
    4: ("Backward", "Backward", "Mouse", "Backward"),
    5: ("Forward", "Forward", "Mouse", "Forward"),
    6: ("DpiLoop", "DPI Loop", "DPI", "DPI Loop"),
    10: ("ReportRate", "Report Rate", "Mouse", "Report Rate"),
    11: ("DpiUp", "DPI +", "DPI", "DPI +"),
    12: ("DpiDown", "DPI -", "DPI", "DPI -"),
    16: ("LedOnOff", "LED On/Off", "Led", "LED On/Off"),
    17: ("LedBrightness", "LED Brightness", "Led", "LED Brightness"),
    20: ("LedMode", "LED Mode Switch", "Led", "LED Mode"),
    21: ("LedMode", "LED Mode Switch", "Led", "LED Mode"),
    22: ("ProfileLoop", "Profile Loop", "Mode", "Profile Loop"),
    23: ("Profile1", "Profile 1", "Mode", "Profile 1"),
    24: ("Profile2", "Profile 2", "Mode", "Profile 2"),
    25: ("Profile3", "Profile 3", "Mode", "Profile 3"),
    26: ("Profile4", "Profile 4", "Mode", "Profile 4"),
    27: ("Special1", "Special Function 1", "Mouse", "Special 1"),
    28: ("Special2", "Special Function 2", "Mouse", "Special 2"),
    29: ("Home", "Home", "Media", "Home"),
    30: ("MediaPlayer", "Media Player", "Media", "Media Player"),
    31: ("Email", "Email", "Media", "Email"),
    32: ("VolumeUp", "Volume Up", "Media", "Volume +"),
    33: ("VolumeDown", "Volume Down", "Media", "Volume -"),
    34: ("PrevTrack", "Previous Track", "Media", "Previous"),
    35: ("NextTrack", "Next Track", "Media", "Next"),
    36: ("Mute", "Mute", "Media", "Mute"),
    37: ("PlayPause", "Play/Pause", "Media", "Play/Pause"),
    38: ("Calculator", "Calculator", "Media", "Calculator"),
    39: ("Stop", "Stop", "Media", "Stop"),
    50: ("ProfileUp", "Profile Up", "Mode", "Profile +"),
    51: ("ProfileDown", "Profile Down", "Mode", "Profile -"),
    52: ("Special3", "Special Function 3", "Mouse", "Special 3"),
    53: ("LedSpeed", "LED Speed", "Led", "LED Speed"),
    98: ("VolumeUp", "Volume Up", "Media", "Volume +"),
    99: ("VolumeDown", "Volume Down", "Media", "Volume -"),
    100: ("DoubleClick", "Double Click", "ShortCut", "Double Click"),
    101: ("TripleClick", "Triple Click", "Mouse", "Triple Click"),
    102: ("Fire", "Fire Key", "Mouse", "Fire"),
    103: ("Copy", "Copy", "ShortCut", "Copy"),
    104: ("Paste", "Paste", "ShortCut", "Paste"),
    105: ("Cut", "Cut", "ShortCut", "Cut"),
    106: ("Undo", "Undo", "ShortCut", "Undo"),
    107: ("SelectAll", "Select All", "ShortCut", "Select All"),
    108: ("Save", "Save", "ShortCut", "Save"),
    109: ("ShowDesktop", "Show Desktop", "ShortCut", "Desktop"),
    110: ("SwitchWindow", "Switch Window", "ShortCut", "Alt+Tab"),
    111: ("BrightnessUp", "Screen Brightness Up", "Media", "Brightness +"),
    112: ("BrightnessDown", "Screen Brightness Down", "Media", "Brightness -"),
    113: ("Special4", "Special Function 4", "Mouse", "Special 4"),
    114: ("Special5", "Special Function 5", "Mouse", "Special 5"),
    115: ("Special6", "Special Function 6", "Mouse", "Special 6"),
    116: ("Special7", "Special Function 7", "Mouse", "Special 7"),
    117: ("PageUp", "Page Up", "Mouse", "Page Up"),
    118: ("PageDown", "Page Down", "Mouse", "Page Down"),
}

# ---- macros ---------------------------------------------------------------------------------

PRESS, RELEASE = 1, 2
CTRL, SHIFT, ALT, GUI = 0xE0, 0xE1, 0xE2, 0xE3


def units(text):
    data = text.encode("utf-16-le")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def mac_data(steps, rpt_type=0, mac_rpt=1):
    """steps: (code, action, ext0, ext1, delay) tuples."""
    sta, val, ext, dly = [0] * 500, [0] * 500, [[0, 0] for _ in range(500)], [0] * 500
    counters = {246: 0, 247: 0, 248: 0, 249: 0, 250: 0}
    for i, (code, action, e0, e1, delay) in enumerate(steps):
        sta[i], val[i], ext[i], dly[i] = action, code, [e0, e1], delay
        if code in counters:
            counters[code] += 1
    return {"YStep": 0, "YStepEn": 0, "extVal": ext, "macDly": dly, "macRpt": mac_rpt, "macSta": sta, "macVal": val,
            "num": len(steps), "numCpi": counters[248], "numLed": counters[249], "numMedia": counters[250],
            "numWhl": counters[247], "numXY": counters[246], "rptType": rpt_type}


def tap(code, delay=20):
    return [(code, PRESS, 0, 0, delay), (code, RELEASE, 0, 0, delay)]


def chord(modifiers, key, delay=10):
    steps = [(m, PRESS, 0, 0, delay) for m in modifiers] + tap(key, delay)
    return steps + [(m, RELEASE, 0, 0, delay) for m in reversed(modifiers)]


def macro(guid, name, data, bind_keys=None):
    o = {"MacroGuid": guid, "MacroName": units(name), "macData": data}
    if bind_keys is not None:
        o["BindKeys"] = bind_keys
    return o


def library():
    hello = []
    for usage in (0x0B, 0x08, 0x0F, 0x0F, 0x12):  # h e l l o
        hello += tap(usage, 30)
    select_copy = [(CTRL, PRESS, 0, 0, 15)] + tap(0x04, 15) + tap(0x06, 15) + [(CTRL, RELEASE, 0, 0, 15)]
    rapid = tap(241, 25)
    strafe = [(246, 3, 12, 0, 8), (246, 6, 12, 0, 8), (248, 9, 2, 0, 200), (248, 10, 0, 0, 0)]
    return {"MacroGrpInfo": [
        {"GrpGuid": "3F2A8C10-5B7D-4E21-9A6C-0D1E2F3A4B5C", "GrpName": units("Office"), "MacroInfo": [
            macro("7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5", "Hello", mac_data(hello), 0),
            macro("8D2E3F40-5B6C-4D7E-9FA0-B1C2D3E4F506", "Select All and Copy", mac_data(select_copy), 0),
        ]},
        {"GrpGuid": "4A3B9D21-6C8E-4F32-AB7D-1E2F3A4B5C6D", "GrpName": units("Games"), "MacroInfo": [
            macro("9E3F4051-6C7D-4E8F-A0B1-C2D3E4F50617", "Rapid Fire", mac_data(rapid, rpt_type=1), 0),
            macro("AF405162-7D8E-4F90-B1C2-D3E4F5061728", "Strafe", mac_data(strafe, rpt_type=0, mac_rpt=3), 0),
        ]},
        {"GrpGuid": "5B4CAE32-7D9F-4043-BC8E-2F3A4B5C6D7E", "GrpName": units("Empty")},
    ]}


def shortcut_list():
    entries = [("Copy", [CTRL], 0x06), ("Paste", [CTRL], 0x19), ("Cut", [CTRL], 0x1B), ("Undo", [CTRL], 0x1D),
               ("Select All", [CTRL], 0x04), ("Save", [CTRL], 0x16), ("Show Desktop", [GUI], 0x07),
               ("Switch Window", [ALT], 0x2B)]
    return {"MacroInfo": [macro("C0%06X-0000-4000-8000-00000000010%d" % (i, i), name, mac_data(chord(mods, key)))
                          for i, (name, mods, key) in enumerate(entries)]}


def special_list():
    # Entry 0 is sent as stored, so its left button uses the device's own code (0xE8);
    # entries 1 and 2 use the library's code 241 and are translated on upload.
    double = tap(0xE8, 30) * 2
    triple = tap(241, 30) * 3
    fire = tap(241, 10)
    return {"MacroInfo": [
        macro("D1000000-0000-4000-8000-000000000200", "Double Click", mac_data(double)),
        macro("D1000001-0000-4000-8000-000000000201", "Triple Click", mac_data(triple)),
        macro("D1000002-0000-4000-8000-000000000202", "Fire", mac_data(fire, rpt_type=1)),
    ]}


# ---- the position files -----------------------------------------------------------------------

# The key area is 760 x 400 with the mouse picture in the centre (halo 230-530, picture
# 270-490). Labels are 150 x 32, seven on the left for the even keys and six on the right for
# the odd keys, 52 px apart; each marker (14 x 14) sits on the label's side facing the mouse.
# The sheets stay empty: the controls keep the skin's own sprites and are only placed.
LABEL_W, LABEL_H, MARK = 150, 32, 14
LEFT_X, RIGHT_X, LEFT_TOP, RIGHT_TOP, STEP = 48, 562, 22, 48, 52


def key_label_pos(n):
    row = n // 2
    if n % 2 == 0:
        return [LEFT_X, LEFT_TOP + STEP * row, LABEL_W, LABEL_H]
    return [RIGHT_X, RIGHT_TOP + STEP * row, LABEL_W, LABEL_H]


def key_mark_pos(n):
    x, y, w, h = key_label_pos(n)
    mx = x + w + 8 if n % 2 == 0 else x - 8 - MARK
    return [mx, y + (h - MARK) // 2, MARK, MARK]


def layout(container, items, width=760, height=400):
    return {
        "Containerinfo": {"containname": container, "width": width, "height": height, "bkimage": "",
                          "normalimage": "", "overimage": "", "downimage": ""},
        "Controlinfo": items,
    }


def item(name, kind="option", pos=None):
    it = {"type": kind, "ctrlname": name}
    if pos is not None:
        it["pos"] = pos
    return it


def position_files():
    keys = len(KEYS)
    return {
        "mousekey.json": layout("ver_mousehid",
                                [item("btn_MouseKey_Click%d" % n, pos=key_label_pos(n)) for n in range(keys)]),
        "mousekey2.json": layout("ver_mousehid",
                                 [item("btn_MouseKey_Mark%d" % n, pos=key_mark_pos(n)) for n in range(keys)]),
        # The DPI row keeps the skin's arrangement; its controls are named for the pages.
        "mouseadv.json": layout("MouseAdv_Dpi",
                                [item("chk_MouseAdv_SelDPI%d" % k) for k in range(8)]
                                + [item("chk_MouseAdv_PDIEn%d" % k) for k in range(8)], height=48),
        "mouselight.json": layout("MouseAdv_Dpi",
                                  [item("btn_MouseAdv_Color%d" % k, "button") for k in range(8)], height=48),
        "mousemain.json": layout("mouse_center", [
            # The halo reaches past the area's edges as the skin draws it.
            item("mouse_click_back", "label"),
            item("mouse_click", "button", [270, 25, 220, 350]),
        ]),
    }


def main():
    model = os.path.join(ROOT, "MouseVand", "MouseA", "Config")
    write_text(os.path.join(model, "DeviceFeature.ini"), device_feature())
    write_json(os.path.join(model, "MouseConfig.json"), mouse_config())
    write_json(os.path.join(model, "ResetMouseConfig.json"), mouse_config())
    # The pages' positions of the model and the key-selection panel belong to each skin; the
    # panel's content is built by the pages.
    for skin in ("res_black", "res_white"):
        for name, doc in position_files().items():
            write_json(os.path.join(ROOT, skin, "MouseVand", "MouseA", "Position", name), doc)
        write_json(os.path.join(ROOT, skin, "MouseVand", "MouseKeySel.json"), layout("ver_mousekeysel", []))
    texts = {str(code): list(t) for code, t in FUNCTIONS.items()}
    write_json(os.path.join(ROOT, "MouseVand", "Language", "LanguageText.json"), {"MouseFunctionText": texts})
    write_json(os.path.join(ROOT, "MouseVand", "ShortCutMac.json"), shortcut_list())
    write_json(os.path.join(ROOT, "MouseVand", "OtherKeyMac.json"), special_list())
    lib = library()
    write_library_json(os.path.join(ROOT, "MacroVand", "MacroData", "macroConfig.json"), lib)
    write_library_json(os.path.join(ROOT, "MacroVand", "MacroData", "macroConfig.json.bak"), lib)
    write_library_json(os.path.join(ROOT, "MacroVand", "MacroDataReset", "macroConfigReset.json"), lib)


if __name__ == "__main__":
    main()
