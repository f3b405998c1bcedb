#!/usr/bin/env python3
"""Writes wizard_pages.rc: the dialog templates of the wizard pages in their four styles and the
single-style boxes.

Style 0 is the base name + "2" (plain page), style 1 the base name (picture strip on the left),
style 2 the base name + "3" (header band across the top), style 3 the base name + "4" (strip flush
left and a white panel behind the content). Pages are 280 x 202 dialog units with the separator
at y 180 and the button row at y 185; the templates carry no text, the pages set every text.

Run it again after changing a layout; the .rc is committed so builds need no Python."""
import os

PAGE_W, PAGE_H = 280, 202
BOTTOM = 172  # lowest content line of every style

# style number -> (suffix, content left, content top, content width)
STYLES = {
    0: ("2", 12, 12, 256),
    1: ("", 98, 8, 174),
    2: ("3", 20, 34, 248),
    3: ("4", 100, 10, 172),
}

# Summary check boxes: where the first box of each style starts (the page moves them again).
SUMMARY_START = {0: (12, 48), 1: (98, 60), 2: (20, 86), 3: (98, 60)}


def header(name, w, h, caption=""):
    return [
        f'{name} DIALOGEX 0, 0, {w}, {h}',
        'STYLE DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU',
        f'CAPTION "{caption}"',
        'FONT 10, "MS Shell Dlg", 400, 0, 0x1',
        'BEGIN',
    ]


def control(cls, ident, style, x, y, w, h, ex=None, text=""):
    line = f'  CONTROL "{text}", {ident}, "{cls}", {style}, {x}, {y}, {w}, {h}'
    return line + (f', {ex}' if ex else '')


def static(ident, x, y, w, h, extra=""):
    return control("Static", ident, "SS_LEFT | SS_NOPREFIX | WS_GROUP" + extra, x, y, w, h)


def button(ident, x, y, w, h, default=False):
    kind = "BS_DEFPUSHBUTTON" if default else "BS_PUSHBUTTON"
    return control("Button", ident, f"{kind} | WS_TABSTOP", x, y, w, h)


def edit(ident, x, y, w, h, style):
    return control("Edit", ident, f"{style} | WS_BORDER | WS_TABSTOP", x, y, w, h, "WS_EX_CLIENTEDGE")


def page(base, style, body, buttons=("next", "cancel"), default_forward=True):
    suffix, left, top, width = STYLES[style]
    lines = header(base.upper() + suffix, PAGE_W, PAGE_H)
    lines += body(left, top, width, style)
    if "next" in buttons:
        lines.append(button(1001, 150, 185, 60, 14, default_forward))
    if "cancel" in buttons:
        lines.append(button(1003, 214, 185, 60, 14))
    if "ok" in buttons:
        lines.append(button(1001, 214, 185, 60, 14, True))
    lines.append(control("Static", 66, "SS_ETCHEDHORZ", 0, 180, PAGE_W, 1))
    # Pictures and panel come last: they sit below the content in the Z order.
    if style == 1:
        lines.append(control("Static", 1021, "SS_OWNERDRAW | WS_CLIPSIBLINGS", 4, 4, 86, 172))
    if style == 2:
        lines.append(control("Static", 1034, "SS_OWNERDRAW", 8, 4, 264, 9))
        lines.append(control("Static", 1035, "SS_OWNERDRAW", 16, 14, 256, 9))
        lines.append(control("Static", 1032, "SS_OWNERDRAW | WS_CLIPSIBLINGS", 0, 0, 280, 26))
    if style == 3:
        lines.append(control("Static", 1021, "SS_OWNERDRAW | WS_CLIPSIBLINGS", 0, 0, 90, 180))
        lines.append(control("Static", 1042, "SS_WHITERECT | WS_CLIPSIBLINGS", 90, 0, 194, 180))
    lines.append("END")
    return lines


def language(l, t, w, s):
    return [static(1009, l, t, w, 28),
            control("ListBox", 1017, "LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP",
                    l, t + 32, w, BOTTOM - t - 32, "WS_EX_CLIENTEDGE")]


def greeting(l, t, w, s):
    # In the band style the text begins with two empty lines (the page puts them in front), so its
    # control starts right below the band.
    if s == 2:
        t = 28
    return [static(1009, l, t, w, BOTTOM - t - 14),
            control("SysLink", 1040, "WS_TABSTOP", l, BOTTOM - 10, w, 10)]


def document(l, t, w, s):
    # Three lines of text above the document: a translated request to read it takes them beside
    # the picture strip.
    return [static(1009, l, t, w, 28),
            edit(1005, l, t + 32, w, BOTTOM - t - 32, "ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL")]


def folder(l, t, w, s, space=True):
    # Beside a picture strip the row is too narrow for a usual folder path next to the button:
    # there the edit takes the whole width and the button goes below it.
    if w < 220:
        body = [static(1009, l, t, w, 40),
                edit(1015, l, t + 46, w, 13, "ES_AUTOHSCROLL"),
                button(1013, l + w - 52, t + 63, 52, 14)]
    else:
        body = [static(1009, l, t, w, 40),
                edit(1015, l, t + 46, w - 56, 13, "ES_AUTOHSCROLL"),
                button(1013, l + w - 52, t + 45, 52, 14)]
    if space:
        body += [static(1036, l, BOTTOM - 22, w, 9), static(1037, l, BOTTOM - 11, w, 9)]
    return body


def start_menu(l, t, w, s):
    return folder(l, t, w, s, space=False)


def summary(l, t, w, s):
    body = [static(1009, l, t, w, 32)]
    x, y = SUMMARY_START[s]
    for i, ident in enumerate((1025, 1023, 1029, 1027)):
        body.append(control("Button", ident, "BS_AUTOCHECKBOX | WS_TABSTOP", x, y + 14 * i, 275, 9))
    return body


def short_box(name, h, password=False):
    lines = header(name, 269, h)
    lines.append(static(1009, 8, 8, 253, 24))
    if password:
        lines.append(static(1039, 8, 38, 60, 9))
        lines.append(edit(1019, 70, 36, 191, 13, "ES_PASSWORD | ES_AUTOHSCROLL"))
    y = h - 20
    lines.append(button(1001, 145, y, 56, 14, True))
    lines.append(button(1003, 205, y, 56, 14))
    lines.append("END")
    return lines


def main():
    out = ["// Generated by resources/make_wizard_pages.py: the wizard page templates.",
           "// Included from ramparton-setup.rc.",
           "// The pictures they show (bitmaps 2 to 7) are the ui module's, in ui_windows.rc.",
           ""]
    pages = [("LanguageDlg", language, ("next", "cancel"), True, (0, 1, 2, 3)),
             ("GreetingDlg", greeting, ("next", "cancel"), True, (1, 2, 3)),
             ("LicenseDlg", document, ("next", "cancel"), False, (0, 1, 2, 3)),
             ("ReadmeDlg", document, ("next", "cancel"), True, (0, 1, 2, 3)),
             ("ChooseDirDlg", folder, ("next", "cancel"), True, (0, 1, 2, 3)),
             ("StartMenuDlg", start_menu, ("next", "cancel"), True, (0, 1, 2, 3)),
             ("SummaryDlg", summary, ("ok",), True, (0, 1, 2, 3))]
    for base, body, buttons, default, styles in pages:
        for s in styles:
            out += page(base, s, body, buttons, default)
            out.append("")
    out += short_box("ENTERPASSWORD", 78, password=True) + [""]
    out += short_box("MUSTUNINSTALL", 61) + [""]
    out += short_box("SUPPORTOFFER", 61) + [""]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wizard_pages.rc")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
