#!/usr/bin/env python3
"""Writes halvik/generated/dialogs.rc: every dialog template of the resource library.

Each dialog is described below with a few layout helpers (dialog units). The helpers keep
the house style in one place: labels left with mnemonics, fields aligned on one column,
OK / Cancel / Help stacked on the right, radio groups marked for keyboard use, and the
template order giving the tab order (a label always precedes its field).

    gen_dialogs.py            write the file
    gen_dialogs.py --check    exit 1 when it is out of date or a dialog uses a mnemonic twice
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "halvik", "generated", "dialogs.rc")

STATIC = -1
EDIT_H, BTN_W, BTN_H, ROW = 12, 50, 14, 16


class Dialog:
    def __init__(self, name, caption, width, buttons=("ok", "cancel"), help_id=None,
                 modeless=False):
        self.name, self.caption, self.width = name, caption, width
        self.controls = []
        self.in_radio_group = False
        self.first_radio = False
        self.modeless = modeless
        self.y = 7
        self.bottom = 7
        # Buttons on the right: OK (default), Cancel, Help.
        self.right = width - 7 - BTN_W if buttons else width - 7
        self._button_specs = list(buttons) + (["help"] if help_id else [])
        self.help_id = help_id

    # -- single controls --------------------------------------------------------------
    def add(self, cls, text, ident, x, y, w, h, style, group=True, tab=False):
        flags = ["WS_CHILD", "WS_VISIBLE"] + [s for s in style.split("|") if s]
        if self.in_radio_group:
            if cls == "Button" and "BS_AUTORADIOBUTTON" in style and self.first_radio:
                flags += ["WS_GROUP", "WS_TABSTOP"]
                self.first_radio = False
        elif group:
            flags.append("WS_GROUP")
        if tab:
            flags.append("WS_TABSTOP")
        self.controls.append((cls, text, ident, x, y, w, h, " | ".join(flags)))
        # A combo box's height includes its drop-down list; only the field takes room.
        self.bottom = max(self.bottom, y + (EDIT_H if cls == "ComboBox" else h))

    def label(self, text, x, y, w, ident=STATIC, align="SS_LEFT"):
        self.add("Static", text, ident, x, y + 2, w, 8, align)

    def text(self, text, x, y, w, h, ident=STATIC, style="SS_LEFT"):
        self.add("Static", text, ident, x, y, w, h, style)

    def edit(self, ident, x, y, w, h=EDIT_H, style="ES_AUTOHSCROLL"):
        self.add("Edit", "", ident, x, y, w, h, "WS_BORDER|" + style, tab=True)

    def combo(self, ident, x, y, w, drop=120, style="CBS_DROPDOWNLIST"):
        self.add("ComboBox", "", ident, x, y, w, drop, style + "|WS_VSCROLL", tab=True)

    def listbox(self, ident, x, y, w, h, style="LBS_NOTIFY"):
        self.add("ListBox", "", ident, x, y, w, h,
                 "WS_BORDER|WS_VSCROLL|LBS_NOINTEGRALHEIGHT|" + style, tab=True)

    def scrollbar(self, ident, x, y, w, h, vertical=False):
        self.add("ScrollBar", "", ident, x, y, w, h, "SBS_VERT" if vertical else "SBS_HORZ",
                 tab=True)

    def check(self, ident, text, x, y, w):
        self.add("Button", text, ident, x, y, w, 10, "BS_AUTOCHECKBOX", tab=True)

    def radio(self, ident, text, x, y, w, h=10):
        self.add("Button", text, ident, x, y, w, h, "BS_AUTORADIOBUTTON")

    def push(self, ident, text, x, y, w=BTN_W, h=BTN_H, default=False):
        self.add("Button", text, ident, x, y, w, h,
                 "BS_DEFPUSHBUTTON" if default else "BS_PUSHBUTTON", tab=True)

    def groupbox(self, text, x, y, w, h, ident=STATIC):
        self.add("Button", text, ident, x, y, w, h, "BS_GROUPBOX", group=False)

    def radios_begin(self):
        self.in_radio_group, self.first_radio = True, True

    def radios_end(self):
        self.in_radio_group = False

    # -- composite rows -------------------------------------------------------------
    def field(self, label, ident, lw=70, ew=40, x=7, kind="edit", drop=120):
        self.label(label, x, self.y, lw - 4)
        if kind == "edit":
            self.edit(ident, x + lw, self.y, ew)
        else:
            self.combo(ident, x + lw, self.y, ew, drop)
        self.y += ROW

    def mbt_rows(self, rows, lw=60, x=7, ew=26, gap=6, headers=("Measure", "Beat", "Tick")):
        """Header line "Measure Beat Tick", then one labelled row of three fields each."""
        for i, h in enumerate(headers):
            self.label(h, x + lw + i * (ew + gap), self.y - 2, ew + gap)
        self.y += 10
        for text, ids in rows:
            self.label(text, x, self.y, lw - 4)
            for i, ident in enumerate(ids):
                self.edit(ident, x + lw + i * (ew + gap), self.y, ew)
            self.y += ROW

    def finish(self):
        height = self.bottom + 7
        by = 7
        for button in self._button_specs:
            if button == "ok":
                self.push(1, "OK", self.right, by, default=True)
            elif button == "cancel":
                self.push(2, "Cancel", self.right, by)
            elif button == "close":
                self.push(2, "Cl&ose", self.right, by)
            elif button == "help":
                self.push(self.help_id, "&Help", self.right, by)
            else:
                ident, text = button
                self.push(ident, text, self.right, by)
            by += BTN_H + 4
        height = max(height, by + 3)
        return height

    def mnemonic_clashes(self):
        seen, clashes = {}, []
        for c in self.controls:
            text = c[1].replace("&&", "")
            if "&" in text:
                key = text[text.index("&") + 1].lower()
                if key in seen:
                    clashes.append(f"{self.name}: '{key}' in {seen[key]!r} and {c[1]!r}")
                seen[key] = c[1]
        return clashes

    def render(self):
        height = self.finish()
        # Buttons go last in the template so the tab order runs through the fields first;
        # the default button is still reached by Enter.
        style = ("WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_3DLOOK"
                 + (" | DS_MODALFRAME | DS_CENTER" if not self.modeless else ""))
        out = [f"{self.name} DIALOGEX 0, 0, {self.width}, {height}",
               f"STYLE {style}",
               f'CAPTION "{self.caption}"',
               'FONT 8, "MS Shell Dlg"',
               "BEGIN"]
        for cls, text, ident, x, y, w, h, flags in self.controls:
            out.append(f'  CONTROL {rc_text(text)}, {ident}, "{cls}", {flags}, {x}, {y}, {w}, {h}')
        out.append("END")
        return "\n".join(out)


def rc_text(text):
    return '"' + text.replace('"', '""').replace("\n", "\\n") + '"'


DIALOGS = []


def dialog(fn):
    DIALOGS.append(fn)
    return fn


def key_buttons(d, first_id, x, y, cols=7, w=27):
    names = ["Cb", "C", "C#", "Db", "D", "D#", "Eb", "E", "E#", "Fb", "F", "F#", "Gb", "G",
             "G#", "Ab", "A", "A#", "Bb", "B", "B#"]
    for i, n in enumerate(names):
        d.radio(first_id + i, n, x + (i % cols) * w, y + (i // cols) * 12, w - 2)


def file_dialog_body(d):
    """The controls of a file dialog template (standard common-dialog control ids)."""
    d.label("File &Name:", 7, 5, 76, ident=1090)
    d.edit(1152, 7, 17, 90)
    d.listbox(1120, 7, 33, 90, 68, style="LBS_SORT|LBS_NOTIFY|LBS_HASSTRINGS")
    d.label("&Directories:", 110, 5, 92)
    d.text("", 110, 17, 92, 9, ident=1088, style="SS_LEFT|SS_NOPREFIX")
    d.listbox(1121, 110, 33, 92, 68, style="LBS_SORT|LBS_NOTIFY|LBS_HASSTRINGS|LBS_OWNERDRAWFIXED")
    d.label("List Files of &Type:", 7, 104, 90, ident=1089)
    d.combo(1136, 7, 116, 90, 60)
    d.label("Dri&ves:", 110, 104, 92, ident=1091)
    d.combo(1137, 110, 116, 92, 68, style="CBS_DROPDOWNLIST|CBS_OWNERDRAWFIXED|CBS_HASSTRINGS|CBS_SORT")
    d.check(1040, "&Read Only", 7, 134, 60)


@dialog
def add_measure():
    d = Dialog("ADD_MEASURE_DIALOG", "Insert Measure(s) in All Tracks", 206, help_id=9010)
    d.groupbox("New Measures", 7, 7, 134, 68)
    d.y = 20
    d.field("Insert &before Measure:", 60, lw=84, ew=36, x=14)
    d.field("&Measure Count:", 61, lw=84, ew=36, x=14)
    d.label("&Time Signature:", 14, d.y, 80)
    d.edit(62, 98, d.y, 14)
    d.label("/", 115, d.y, 6, align="SS_CENTER")
    d.edit(63, 122, d.y, 14)
    return d


@dialog
def browse():
    d = Dialog("BROWSE", "Browse", 274, buttons=("ok", "cancel"), help_id=1038)
    file_dialog_body(d)
    return d


@dialog
def change_init():
    d = Dialog("CHANGE_INIT", "MIDI Driver Setup", 220, buttons=())
    d.text("The new MIDI driver settings take effect the next time the program starts.\n\n"
           "Exit now and start the program again?", 7, 7, 206, 36)
    d.push(1010, "E&xit", 51, 48)
    d.push(1011, "&Don't Exit", 111, 48, default=True)
    return d


@dialog
def clef():
    d = Dialog("CLEF_DIALOG", "Change Clef", 214, help_id=9011)
    d.field("&Track:", 171, lw=40, ew=100, kind="combo")
    d.groupbox("T&ype of Clef", 7, d.y + 2, 140, 62)
    d.radios_begin()
    d.radio(176, "Treble Clef", 16, d.y + 15, 120)
    d.radio(177, "Bass Clef", 16, d.y + 27, 120)
    d.radio(179, "Treble 8va", 16, d.y + 39, 120)
    d.radio(180, "Bass 8vb", 16, d.y + 51, 120)
    d.radios_end()
    d.y += 70
    d.field("Insert at &Measure:", 173, lw=70, ew=30)
    d.text("The clef applies from this measure on.", 7, d.y, 140, 9)
    return d


def two_tracks(name, caption, first, second, help_id, extra=None):
    d = Dialog(name, caption, 220, help_id=help_id)
    (l1, i1), (l2, i2) = first, second
    d.label(l1, 7, 7, 100)
    d.combo(i1, 7, 18, 146)
    d.label(l2, 7, 36, 100)
    d.combo(i2, 7, 47, 146)
    d.y = 66
    if extra:
        extra(d)
    return d


@dialog
def combine():
    return two_tracks("COMBINEVOICES_DIALOG", "Combine Tracks", ("Combine &Track:", 470),
                      ("&With Track:", 471), 9024,
                      lambda d: d.check(472, "&Save Source Tracks", 7, d.y, 120))


@dialog
def copy_voice():
    return two_tracks("COPYVOICE_DIALOG", "Copy Track", ("&From Track:", 491),
                      ("&Insert Before Track:", 490), 9022)


@dialog
def move_voice():
    def modes(d):
        d.radios_begin()
        d.radio(463, "&Insert Before", 7, d.y, 70)
        d.radio(462, "&Replace", 80, d.y, 70)
        d.radios_end()
    return two_tracks("MOVEVOICE_DIALOG", "Move Track", ("Move &From:", 460), ("Move &To:", 461),
                      9023, modes)


@dialog
def create_song_list():
    d = Dialog("CREATE_SONG_LIST", "Create Song List", 260, help_id=1116)
    d.label("Song &Lists:", 7, 7, 80)
    d.combo(1110, 7, 18, 120)
    d.push(1111, "&New...", 133, 17, 56)
    d.push(1118, "&Play Song List", 133, 35, 56)
    d.label("List of &songs:", 7, 52, 120)
    d.listbox(1113, 7, 63, 182, 90, style="LBS_EXTENDEDSEL|LBS_NOTIFY|WS_HSCROLL")
    d.push(1114, "&Add...", 7, 158, 56)
    d.push(1115, "&Remove", 69, 158, 56)
    return d


@dialog
def delete_voice():
    d = Dialog("DELETEVOICE_DIALOG", "Delete Track", 220, help_id=9021)
    d.label("&Track:", 7, 7, 100)
    d.combo(480, 7, 18, 146)
    d.radios_begin()
    d.radio(481, "&Delete Track and Contents", 7, 38, 146)
    d.radio(482, "D&elete Contents Only", 7, 51, 146)
    d.radios_end()
    return d


@dialog
def delete_measure():
    d = Dialog("DELETE_MEASURE_DIALOG", "Delete Measure from All Tracks", 200, help_id=9012)
    d.groupbox("Measures to Delete", 7, 7, 128, 50)
    d.y = 20
    d.field("Me&asure:", 450, lw=74, ew=36, x=14)
    d.field("&Measure Count:", 451, lw=74, ew=36, x=14)
    return d


def event_dialog(name, caption, help_id, fields, width=214):
    """An insert dialog: start time (measure, beat, tick), its own fields, channel."""
    d = Dialog(name, caption, width, help_id=help_id)
    d.y = 9
    d.mbt_rows([("&Start Time:", (367, 368, 369))], lw=58)
    d.y += 2
    for label, ident in fields:
        d.field(label, ident, lw=58, ew=44)
    return d


@dialog
def ev_chan_at():
    return event_dialog("EVENTINSERTCHANNELAFTERTOUCH", "Insert Channel Aftertouch", 9034,
                        [("&Value:", 375), ("&Channel:", 376)])


@dialog
def ev_controller():
    return event_dialog("EVENTINSERTCONTROLLER", "Insert Controller", 9035,
                        [("&Type:", 377), ("&Value:", 375), ("&Channel:", 376)])


@dialog
def ev_key_at():
    return event_dialog("EVENTINSERTKEYAFTERTOUCH", "Insert Key Aftertouch", 9037,
                        [("&Pitch:", 366), ("&Value:", 375), ("&Channel:", 376)])


@dialog
def ev_noodle():
    return event_dialog("EVENTINSERTNOODLE", "Insert Dazuzuv MetaEvent", 9039,
                        [("&Type:", 1202), ("S&ub-type:", 1204), ("&Value:", 375)])


@dialog
def ev_pitch_bend():
    return event_dialog("EVENTINSERTPITCHBEND", "Insert Pitch Bend", 9038,
                        [("&Value:", 375), ("&Channel:", 376)])


@dialog
def ev_program():
    return event_dialog("EVENTINSERTPROGRAMCHANGE", "Insert Program Change", 9036,
                        [("&Program:", 375), ("&Channel:", 376)])


@dialog
def ev_tempo():
    return event_dialog("EVENTINSERTTEMPO", "Insert Tempo Change", 9039,
                        [("&Base Tempo:", 378), ("&Adjusted:", 379)])


@dialog
def ev_note():
    d = Dialog("EVENTINSERTNOTE", "Insert New Note", 222, help_id=9033)
    d.groupbox("Position", 7, 7, 152, 56)
    d.y = 19
    d.mbt_rows([("&Start Time:", (367, 368, 369)), ("&Duration:", (370, 371, 372))], lw=54,
               x=13)
    d.y = 70
    d.field("&Pitch:", 366, lw=54, ew=44)
    d.label("Velocity &On:", 7, d.y, 50)
    d.edit(373, 61, d.y, 26)
    d.label("O&ff:", 95, d.y, 20, align="SS_RIGHT")
    d.edit(374, 119, d.y, 26)
    d.y += ROW
    d.field("&Channel:", 376, lw=54, ew=26)
    return d


@dialog
def ev_wave():
    d = Dialog("EVENTINSERTWAVE", "Insert Wave File", 240, help_id=778)
    d.y = 9
    d.mbt_rows([("&Start Time:", (367, 368, 369))], lw=58)
    d.y += 2
    d.label("Wave &File:", 7, d.y, 54)
    d.edit(776, 65, d.y, 110)
    d.y += ROW
    d.push(779, "&Browse...", 125, d.y)
    return d


@dialog
def event_types():
    d = Dialog("EVENT_TYPES", "Insert MIDI Event", 180, help_id=9032)
    d.groupbox("Event Type", 7, 7, 108, 114)
    d.radios_begin()
    for i, (ident, text) in enumerate([(360, "&Note"), (361, "Channel &Aftertouch"),
                                       (362, "Con&troller"), (363, "&Program Change"),
                                       (364, "&Key Aftertouch"), (365, "Pitch &Bend"),
                                       (393, "Phrase &Start"), (394, "Phrase &End")]):
        d.radio(ident, text, 15, 20 + i * 12, 94)
    d.radios_end()
    return d


@dialog
def ev_phrase_begin():
    return event_dialog("EVENTINSERTPHRASEBEGIN", "Insert Phrase Start", 9032,
                        [("&Channel:", 376)])


@dialog
def ev_phrase_end():
    return event_dialog("EVENTINSERTPHRASEEND", "Insert Phrase End", 9032,
                        [("&Channel:", 376)])


@dialog
def eventedit_options():
    d = Dialog("EVENTEDIT_OPTIONS", "MIDI List Options", 236, help_id=9019)
    d.groupbox("Show", 7, 7, 108, 102)
    for i, (ident, text) in enumerate([(290, "&Notes"), (291, "&Controllers"),
                                       (292, "Channel &Aftertouch"), (293, "&Key Aftertouch"),
                                       (294, "&Program Changes"), (295, "Pitch &Bends"),
                                       (297, "S&ystem Exclusive")]):
        d.check(ident, text, 14, 19 + i * 12, 96)
    d.groupbox("Lines", 121, 7, 108, 54)
    for i, (ident, text) in enumerate([(298, "&Measures"), (299, "B&eats"),
                                       (300, "&Times")]):
        d.check(ident, text, 128, 19 + i * 12, 96)
    d.check(296, "&Reserved", 121, 67, 108)
    d.check(301, "&Locate on type click", 121, 79, 108)
    d.check(303, "&Follow playback", 121, 91, 108)
    return d


@dialog
def insert_voice():
    d = Dialog("INSERTVOICE_DIALOG", "Insert New Track", 274, help_id=9020)
    d.label("Track &Name:", 7, 7, 70)
    d.edit(80, 80, 7, 130)
    d.label("&Insert before Track:", 7, 24, 70)
    d.combo(88, 80, 23, 130)
    d.groupbox("Type of &Staff", 7, 42, 100, 62)
    d.radios_begin()
    for i, (ident, text) in enumerate([(82, "Treble Clef"), (83, "Treble 8va"),
                                       (84, "Bass Clef"), (85, "Bass 8vb")]):
        d.radio(ident, text, 14, 55 + i * 12, 86)
    d.radios_end()
    d.groupbox("Mode", 113, 42, 97, 62)
    d.radios_begin()
    d.radio(111, "&Major", 120, 55, 80)
    d.radio(112, "Mino&r", 120, 67, 80)
    d.radios_end()
    d.groupbox("&Key", 7, 108, 203, 52)
    d.radios_begin()
    key_buttons(d, 90, 14, 120)
    d.radios_end()
    return d


@dialog
def key_signature():
    d = Dialog("KEY_SIGNATURE_DIALOG", "Change Key Signature", 274, help_id=9013)
    d.label("&Track:", 7, 8, 70)
    d.combo(193, 80, 7, 130)
    d.label("Insert at M&easure:", 7, 25, 70)
    d.edit(194, 80, 24, 30)
    d.groupbox("&Accidental Count", 7, 42, 100, 46)
    d.label("Sharps (#)", 14, 55, 50)
    d.edit(223, 70, 54, 24)
    d.label("Flats (b)", 14, 70, 50)
    d.edit(224, 70, 69, 24)
    d.groupbox("Mode", 113, 42, 97, 46)
    d.radios_begin()
    d.radio(221, "Major", 120, 55, 80)
    d.radio(222, "&Minor", 120, 67, 80)
    d.radios_end()
    d.groupbox("Key", 7, 92, 203, 52)
    d.radios_begin()
    key_buttons(d, 200, 14, 104)
    d.radios_end()
    d.text("The key applies from this measure on.", 7, 149, 203, 9)
    return d


@dialog
def load_status():
    d = Dialog("LOAD_STATUS_DIALOG", "Loading MIDI File", 160, buttons=(), modeless=True)
    d.text("Reading the MIDI file...", 7, 10, 146, 10, ident=100, style="SS_CENTER")
    return d


@dialog
def lyrics():
    d = Dialog("LYRICS_DIALOG", "Lyrics", 262, buttons=("close",), help_id=9014, modeless=True)
    d.label("&Track:", 7, 7, 40)
    d.combo(781, 50, 6, 140)
    d.text("", 7, 24, 183, 18, ident=782)
    d.label("&Lyrics:", 7, 44, 60)
    d.edit(783, 7, 56, 183, 40, style="ES_MULTILINE|ES_AUTOVSCROLL|WS_VSCROLL")
    d.push(784, "&Previous Measure", 7, 102, 80)
    d.push(785, "&Next Measure", 93, 102, 80)
    return d


@dialog
def metronome():
    d = Dialog("METRONOME", "Metronome Settings", 252, help_id=9002)
    d.groupbox("Metronome", 7, 7, 180, 56)
    d.check(44, "&Enabled", 14, 19, 60)
    d.radios_begin()
    d.radio(45, "&Record/Playback", 84, 19, 90)
    d.radio(46, "Record &Only", 84, 31, 90)
    d.radios_end()
    d.label("&Lead-In Measures:", 14, 45, 70)
    d.edit(32, 88, 45, 24)
    d.text("(0: none)", 116, 47, 60, 8)
    d.groupbox("Sound Source", 7, 67, 180, 26)
    d.radios_begin()
    d.radio(33, "Computer &Speaker", 14, 78, 80)
    d.radio(34, "MIDI &Notes", 104, 78, 76)
    d.radios_end()
    d.groupbox("MIDI Notes", 7, 97, 180, 102)
    d.label("&Port:", 14, 109, 40)
    d.combo(36, 56, 108, 124)
    d.label("&Channel:", 14, 126, 40)
    d.edit(37, 56, 125, 24)
    d.label("Pitch", 84, 141, 40, align="SS_CENTER")
    d.label("Velocity", 130, 141, 40, align="SS_CENTER")
    d.label("&Accented:", 14, 153, 66)
    d.edit(38, 84, 153, 40)
    d.edit(39, 130, 153, 40)
    d.text("Accented: the first beat of each measure.", 14, 190 - 3, 170, 9)
    d.label("&Unaccented:", 14, 169, 66)
    d.edit(40, 84, 169, 40)
    d.edit(41, 130, 169, 40)
    return d


@dialog
def midi_reset():
    d = Dialog("MIDI_RESET", "System Reset", 220, help_id=9003)
    d.text("Send a reset to every MIDI output?\n\nThis silences hanging notes and returns "
           "controllers and pitch bend to their defaults on all channels.", 7, 7, 146, 56)
    return d


@dialog
def punch():
    d = Dialog("PUNCH_DIALOG", "Punch In/Out", 210)
    d.check(40, "&Punch recording", 7, 7, 120)
    d.y = 24
    d.field("Punch &in at measure:", 41, lw=86, ew=34)
    d.field("Punch &out at measure:", 42, lw=86, ew=34)
    d.text("Recording keeps what is played from the start of the first measure to the "
           "start of the second.", 7, d.y + 2, 140, 26)
    return d


@dialog
def mixer_settings():
    d = Dialog("MIXERSETTINGS", "Mixer View Settings", 214, help_id=9051)
    d.groupbox("Loudness Sliders", 7, 7, 140, 40)
    d.radios_begin()
    d.radio(807, "Changes &Note Velocity", 14, 19, 126)
    d.radio(808, "Ch&anges Channel Volume", 14, 31, 126)
    d.radios_end()
    d.check(850, "Enable &Mini-Mixer", 7, 54, 126)
    return d


@dialog
def ms_reset():
    d = Dialog("MSRESET", "MIDI Drivers Setup", 240, help_id=9005)
    d.add("Static", "", STATIC, 7, 7, 21, 20, "SS_ICON")
    d.text("The MIDI drivers were changed while the program was running.\n\nReset the "
           "drivers now so that the new setup takes effect?", 36, 7, 130, 56)
    d.push(1012, "&Reset Drivers", 36, 66, 60)
    return d


@dialog
def multimedia_setup():
    d = Dialog("MULTIMEDIA_SETUP", "MIDI Drivers Setup", 280, help_id=9004)
    d.groupbox("MIDI Interface", 7, 7, 210, 38)
    d.radios_begin()
    d.radio(1007, "&Multimedia Drivers for Windows", 14, 19, 190)
    d.radio(1009, "&No Drivers", 14, 31, 190)
    d.radios_end()
    d.groupbox("MIDI Mapper Status", 7, 49, 210, 80, ident=900)
    d.radios_begin()
    d.radio(802, "&Base-level Setup (channels 13-16)", 14, 61, 190)
    d.radio(803, "&Extended-level Setup (channels 1-10)", 14, 73, 190)
    d.radio(804, "&General MIDI Setup (channels 1-16)", 14, 85, 190)
    d.radio(805, "&Do not use MIDI Mapper", 14, 97, 190)
    d.radios_end()
    d.push(806, "E&xamples...", 14, 111, 60)
    d.text("Hints for choosing a setup", 80, 114, 130, 9)
    d.groupbox("MIDI Input", 7, 133, 210, 38)
    d.check(901, "Di&sable MIDI input", 14, 145, 190)
    d.check(1101, "&Use driver's time stamp", 14, 157, 190)
    d.text("The MIDI Mapper sends each channel where its setup says.", 7, 176, 210, 9)
    d.text("Changes take effect when you choose OK.", 7, 188, 210, 9)
    return d


@dialog
def new_song_list():
    d = Dialog("NEW_SONG_LIST", "New Song List", 274, help_id=1038)
    file_dialog_body(d)
    return d


@dialog
def notepad():
    d = Dialog("NOTEPAD", "Notepad", 320, buttons=("ok",))
    d.edit(101, 7, 7, 249, 160,
           style="ES_MULTILINE|ES_READONLY|ES_AUTOVSCROLL|WS_VSCROLL|WS_HSCROLL")
    return d


@dialog
def print_box():
    d = Dialog("PRINTDIALOGBOX", "Printing Score", 180, buttons=(), modeless=True)
    d.text("Printing", 7, 10, 166, 9, style="SS_CENTER")
    d.text("", 7, 22, 166, 9, ident=149, style="SS_CENTER")
    d.push(2, "Cancel", 65, 38, default=True)
    return d


@dialog
def print_options():
    d = Dialog("PRINT_OPTIONS", "Print Options", 280, help_id=9006)
    d.groupbox("Print", 7, 7, 210, 52)
    d.radios_begin()
    d.radio(131, "Print Entire Sc&ore", 14, 19, 120)
    d.radio(136, "Print Hi&ghlighted Tracks", 14, 31, 120)
    d.radio(137, "Print Trac&k:", 14, 43, 60)
    d.combo(141, 80, 42, 130)
    d.radios_end()
    d.groupbox("Transpose", 7, 63, 210, 30)
    d.radios_begin()
    d.radio(138, "&Up", 14, 76, 30)
    d.radio(139, "&Down", 46, 76, 34)
    d.radios_end()
    d.label("Half-&steps to transpose:", 84, 74, 90)
    d.edit(140, 178, 74, 30)
    d.groupbox("Page Decorations", 7, 97, 210, 70)
    d.check(145, "He&ader:", 14, 110, 44)
    d.edit(146, 60, 109, 150)
    d.check(147, "&Footer:", 14, 126, 44)
    d.edit(148, 60, 125, 150)
    d.check(142, "&Page #'s", 14, 148, 56)
    d.check(143, "&Track #'s", 76, 148, 56)
    d.check(144, "&Measure #'s", 140, 148, 66)
    d._button_specs = ["ok", "cancel", (150, "S&etup..."), "help"]
    return d


def range_rows(d, track_id, ids, y=7):
    d.label("&Track:", 7, y + 1, 40)
    d.combo(track_id, 50, y, 110)
    d.groupbox("Range", 7, y + 18, 153, 54)
    d.y = y + 32
    d.mbt_rows([("&Begin:", ids[:3]), ("&End:", ids[3:])], lw=40, x=14)


@dialog
def quantize():
    d = Dialog("QUANTIZE_DIALOG", "Quantize", 236, help_id=9015)
    range_rows(d, 600, (601, 602, 603, 604, 605, 606))
    d.groupbox("Quantize", 7, 83, 159, 104)
    d.label("Resolution:", 14, 96, 44)
    d.add("Static", "#184", 612, 60, 93, 24, 26, "SS_BITMAP|SS_NOTIFY|SS_CENTERIMAGE|SS_SUNKEN")
    d.text("Click: finer\nRight click: coarser", 90, 95, 72, 20)
    d.check(608, "Change &Location", 14, 122, 100)
    d.check(607, "Change &Duration", 14, 134, 100)
    d.check(609, "H&umanize", 14, 146, 100)
    d.text("&Precision Of Quantize", 14, 160, 96, 9, ident=613)
    d.text("100%  ", 116, 160, 36, 9, ident=610, style="SS_RIGHT")
    d.scrollbar(611, 14, 171, 138, 10)
    d.text("0% leaves the notes in place; 100% moves them onto the grid.", 7, 191, 159, 18)
    return d


@dialog
def rechannel():
    d = Dialog("RECHANNEL_DIALOG", "Rechannel Track", 262, help_id=9025)
    d.label("&Track:", 7, 8, 40)
    d.combo(540, 50, 7, 140)
    d.groupbox("Operation", 7, 26, 190, 70)
    d.radios_begin()
    d.radio(541, "Change &All Channels to Channel", 14, 39, 130)
    d.edit(545, 160, 38, 24)
    d.radio(542, "Cha&nge Channel", 14, 53, 70)
    d.edit(546, 86, 52, 24)
    d.label("to Channel", 114, 52, 44)
    d.edit(547, 160, 52, 24)
    d.radio(543, "&Extract All Events on Channel", 14, 67, 130)
    d.edit(548, 160, 66, 24)
    d.radio(544, "&Separate All Channels into Tracks", 14, 81, 170)
    d.radios_end()
    return d


@dialog
def scoreview_settings():
    d = Dialog("SCOREVIEW_SETTINGS_MK", "Score View Settings", 250, help_id=9016)
    d.groupbox("&Ruler Resolution", 7, 7, 180, 88)
    d.radios_begin()
    for i, (ident, text) in enumerate([(625, "8th Notes"),
                                       (626, "8th Note Triplets and Quarter Notes"),
                                       (624, "16th Notes"),
                                       (627, "16th Note Triplets and 8th Notes"),
                                       (623, "32nd Notes"),
                                       (628, "32nd Note Triplets and 16th Notes")]):
        d.radio(ident, text, 14, 20 + i * 12, 166)
    d.radios_end()
    return d


@dialog
def select_measures():
    d = Dialog("SELECTMEASUREDIALOG", "Select Measures", 214, help_id=9017)
    d.label("&Measures to Select:", 7, 8, 72)
    d.edit(530, 82, 7, 26)
    d.label("t&o", 110, 8, 10, align="SS_CENTER")
    d.edit(531, 122, 7, 26)
    d.radios_begin()
    d.radio(532, "&New Selection", 7, 28, 120)
    d.radio(533, "&Add to Selections", 7, 40, 120)
    d.radios_end()
    return d


@dialog
def select_track():
    d = Dialog("SELECTVOICEDIALOG", "Select Track", 214, help_id=9018)
    d.label("&Track:", 7, 8, 40)
    d.combo(520, 50, 7, 100)
    d.radios_begin()
    d.radio(521, "&New Selection", 7, 28, 120)
    d.radio(522, "&Add to Selection", 7, 40, 120)
    d.radios_end()
    return d


@dialog
def split_by_pitch():
    d = Dialog("SPLITBYPITCH_DIALOG", "Split by Pitch", 268, help_id=9026)
    d.label("&Track:", 7, 8, 40)
    d.combo(560, 50, 7, 140)
    d.groupbox("Operation", 7, 26, 196, 70)
    d.radios_begin()
    d.radio(561, "Change &Pitch", 14, 39, 66)
    d.edit(564, 82, 38, 30)
    d.label("to Pitch", 116, 39, 36)
    d.edit(565, 156, 38, 30)
    d.radio(562, "&Extract All Notes in Pitch Range:", 14, 53, 130)
    d.edit(566, 82, 65, 30)
    d.label("to", 116, 66, 36, align="SS_CENTER")
    d.edit(567, 156, 65, 30)
    d.radio(563, "&Separate All Pitches into Tracks", 14, 81, 170)
    d.radios_end()
    d.text("Pitches: C-1 to G9, or 0 to 127.", 7, 100, 196, 9)
    return d


@dialog
def step_entry():
    d = Dialog("STEPENTRY_DIALOG", "Step Entry Parameters", 236, buttons=((710, "Close"),),
               help_id=9019, modeless=True)
    d.groupbox("Articulation", 7, 7, 64, 52)
    d.radios_begin()
    d.radio(310, "&Staccato", 14, 19, 54)
    d.radio(311, "&Normal", 14, 31, 54)
    d.radio(312, "&Legato", 14, 43, 54)
    d.radios_end()
    d.groupbox("Velocity", 76, 7, 96, 64)
    d.radios_begin()
    d.radio(314, "From &MIDI", 82, 19, 84)
    d.radio(315, "Override &Value:", 82, 31, 84)
    d.radios_end()
    d.label("&On:", 90, 44, 24)
    d.edit(316, 116, 43, 24)
    d.label("O&ff:", 90, 57, 24)
    d.edit(319, 116, 56, 24)
    d.text("(0-127)", 143, 51, 27, 8)
    d.check(317, "&Tie to Last Note", 7, 64, 66)
    d.groupbox("Length", 7, 76, 165, 48)
    d.label("&Quarter Notes:", 14, 89, 90)
    d.edit(320, 112, 88, 26)
    d.text("(0-40)", 141, 90, 28, 8)
    d.label("&Percent of a Quarter:", 14, 105, 90)
    d.edit(321, 112, 104, 26)
    d.text("%", 141, 106, 28, 8)
    return d


@dialog
def tempo():
    d = Dialog("TEMPO_DIALOG", "Change Tempo", 300, help_id=9009)
    d.groupbox("Range", 7, 7, 150, 52)
    d.y = 20
    d.mbt_rows([("&Begin:", (510, 511, 512)), ("&End:", (513, 514, 515))], lw=40, x=14)
    d.groupbox("Change", 7, 63, 229, 72)
    d.radios_begin()
    d.radio(500, "Set Constant &Tempo of", 14, 76, 110)
    d.edit(504, 128, 75, 28)
    d.label("beats per minute", 160, 76, 74)
    d.radio(501, "&Gradually Change Tempo from", 14, 90, 110)
    d.edit(505, 128, 89, 28)
    d.label("to", 158, 90, 10, align="SS_CENTER")
    d.edit(506, 170, 89, 28)
    d.radio(502, "&Scale Tempo to", 14, 104, 110)
    d.edit(507, 128, 103, 28)
    d.label("%  of Current Values", 160, 104, 74)
    d.radio(503, "&Add", 14, 118, 110)
    d.edit(508, 128, 117, 28)
    d.label("to Current Tempo", 160, 118, 74)
    d.radios_end()
    d.text("Tempo in beats per minute, 20 to 480.", 7, 140, 229, 9)
    return d


@dialog
def time_signature():
    d = Dialog("TIME_SIGNATURE_DIALOG", "Change Time Signature", 214, help_id=9008)
    d.label("Insert at &Measure:", 7, 8, 70)
    d.edit(230, 80, 7, 30)
    d.groupbox("Time Signature", 7, 26, 140, 54)
    d.radios_begin()
    d.radio(231, "&C (4/4)", 14, 39, 100)
    d.radio(232, "c (&2/2)", 14, 51, 100)
    d.radio(233, "&Numbers:", 14, 64, 46)
    d.edit(234, 64, 63, 18)
    d.label("/", 84, 64, 8, align="SS_CENTER")
    d.edit(235, 94, 63, 18)
    d.radios_end()
    d.text("The new meter lasts until the next change of meter.", 7, 84, 140, 18)
    return d


@dialog
def track_info():
    d = Dialog("TrackInf", "Track Settings", 250, help_id=9052)
    d.label("&Description:", 7, 8, 50)
    d.edit(700, 60, 7, 120)
    d.label("&Instrument:", 7, 25, 50)
    d.combo(701, 60, 24, 120, drop=140)
    d.check(702, "Use General MIDI &Names", 60, 40, 120)
    d.label("&Output:", 7, 57, 50)
    d.combo(703, 60, 56, 120)
    d.label("&Channel:", 7, 74, 50)
    d.combo(704, 60, 73, 40, drop=140)
    d.label("&Bank:", 7, 91, 50)
    d.edit(705, 60, 90, 40)
    d.check(706, "Use &GS Bank Select", 60, 106, 120)
    return d


@dialog
def track_description():
    d = Dialog("TRACK_DESCRIPTION", "Track Description", 250)
    d.edit(700, 7, 7, 179)
    return d


@dialog
def transcription():
    d = Dialog("TRANSCRIPTION_DIALOG", "Transcription Parameters", 346, help_id=9007)
    cols = [("&Note Position", 20, 24, [(417, "Beat Tendency"), (418, "Default"),
                                        (419, "Snap to Ruler")]),
            ("&Rest Removal", 21, 26, [(426, "Remove Many"), (427, "Default"),
                                       (428, "Keep All")]),
            ("Note &Duration", 22, 27, [(407, "Shorten"), (408, "Default"),
                                        (409, "Lengthen")])]
    for i, (title, sb, lab, presets) in enumerate(cols):
        x = 7 + i * 92
        d.label(title, x, 5, 86, align="SS_CENTER")
        d.scrollbar(sb, x + 4, 18, 10, 80, vertical=True)
        d.text("100%", x + 18, 18, 30, 9, ident=lab)
        d.radios_begin()
        for j, (ident, text) in enumerate(presets):
            d.radio(ident, text, x + 18, 34 + j * 22, 68)
        d.radios_end()
    return d


@dialog
def transpose():
    d = Dialog("TRANSPOSE_DIALOG", "Transpose", 230, help_id=9027)
    range_rows(d, 380, (381, 382, 383, 384, 385, 386))
    d.groupbox("Interval", 7, 83, 153, 70)
    d.radios_begin()
    d.radio(388, "&Up", 14, 96, 40)
    d.radio(389, "&Down", 60, 96, 40)
    d.radios_end()
    d.label("Octa&ves:", 14, 110, 44)
    d.edit(390, 60, 110, 26)
    d.text("(0-10)", 90, 112, 40, 8)
    d.label("H&alf Steps:", 14, 124, 44)
    d.edit(391, 60, 124, 26)
    d.text("(0-11)", 90, 126, 40, 8)
    d.check(392, "&Key Transpose", 14, 140, 100)
    return d


@dialog
def velocity():
    d = Dialog("VELOCITY_DIALOG", "Scale Velocity", 306, help_id=9028)
    range_rows(d, 580, (581, 582, 583, 584, 585, 586))
    d.groupbox("Change", 7, 83, 235, 72)
    d.radios_begin()
    d.radio(587, "Change All &Values to", 14, 96, 112)
    d.edit(588, 130, 95, 28)
    d.radio(589, "&Gradually Change Values from", 14, 110, 112)
    d.edit(590, 130, 109, 28)
    d.label("to", 160, 110, 10, align="SS_CENTER")
    d.edit(591, 172, 109, 28)
    d.radio(592, "&Scale Values to", 14, 124, 112)
    d.edit(593, 130, 123, 28)
    d.label("%  of Current Values", 162, 124, 76)
    d.radio(594, "&Add", 14, 138, 112)
    d.edit(595, 130, 137, 28)
    d.label("to Current Values", 162, 138, 76)
    d.radios_end()
    d.text("Velocities 0 to 127.", 7, 160, 235, 9)
    d.text("A negative number with Add lowers the velocities.", 7, 171, 235, 9)
    return d


@dialog
def wave_audio():
    d = Dialog("WAVEAUDIO", "Wave Audio Setup", 300, help_id=1210)
    d.label("&Default Wave Directory:", 7, 5, 176)
    d.edit(1232, 7, 17, 176)
    d.push(1230, "&Browse...", 187, 16, 50)
    d.label("A&lternate Wave Directory:", 7, 34, 176)
    d.edit(1233, 7, 46, 176)
    d.push(1231, "B&rowse...", 187, 45, 50)
    d.groupbox("Recording Quality", 7, 66, 230, 102)
    d.radios_begin()
    d.radio(1212, "&Good Quality  (8-bit mono, 11.025 kHz)", 14, 78, 210)
    d.radio(1213, "B&etter Quality  (16-bit stereo, 22.05 kHz)", 14, 90, 210)
    d.radio(1214, "Be&st Quality  (16-bit stereo, 44.1 kHz)", 14, 102, 210)
    d.radio(1215, "&Custom:", 14, 114, 210)
    d.radios_end()
    # The single choices of Custom, indented under it.
    d.radios_begin()
    d.radio(1216, "S&tereo", 26, 128, 52)
    d.radio(1217, "&Mono", 26, 140, 52)
    d.radios_end()
    d.radios_begin()
    d.radio(1218, "&8-bit", 86, 128, 52)
    d.radio(1219, "&16-bit", 86, 140, 52)
    d.radios_end()
    d.radios_begin()
    d.radio(1220, "11.025 &kHz", 146, 128, 70)
    d.radio(1221, "&22.05 kHz", 146, 140, 70)
    d.radio(1222, "&44.1 kHz", 146, 152, 70)
    d.radios_end()
    d.check(1211, "&Auto Record", 7, 174, 100)
    d.text("", 7, 188, 230, 9, ident=1234)
    return d


@dialog
def win_reset():
    d = Dialog("WINRESET_DIALOG", "MIDI Drivers Setup", 240, help_id=9005)
    d.add("Static", "", STATIC, 7, 7, 21, 20, "SS_ICON")
    d.text("Windows reports that its MIDI drivers have changed.\n\nChoose OK to set up "
           "the MIDI drivers again now.", 36, 7, 130, 56)
    return d


CLASHES = []


def render_all():
    parts = ["// Generated by halvik/tools/gen_dialogs.py. Do not edit.",
             "// The dialog templates of the resource library, each under its name.", ""]
    for fn in DIALOGS:
        d = fn()
        parts.append(d.render())
        CLASHES.extend(d.mnemonic_clashes())
        parts.append("")
    return "\n".join(parts)


def main():
    text = render_all()
    for clash in CLASHES:
        print("mnemonic used twice:", clash, file=sys.stderr)
    if "--check" in sys.argv:
        ok = not CLASHES and os.path.exists(OUT) and open(OUT, encoding="utf-8").read() == text
        if not ok:
            print(f"out of date: {OUT}")
        sys.exit(0 if ok else 1)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"{len(DIALOGS)} dialogs")


if __name__ == "__main__":
    main()
