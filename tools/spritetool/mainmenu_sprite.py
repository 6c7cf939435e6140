#!/usr/bin/env python3
"""Writes data/loose/gui/flash/mainmenu.sprite.txt, the readable description of the main menu's
sprite "gui/Flash/MainMenu" (spritetool builds it into base/gui/flash/mainmenu.ttr2; imagetool
writes its sheet gui/flash/mainmenu.png). Run it by hand after a change and commit its output:

    python3 tools/spritetool/mainmenu_sprite.py > data/loose/gui/flash/mainmenu.sprite.txt

(a test runs it with "--check" on the committed file).

Everything is placed in 1920 x 1080 design units, so the page placement scales it like the
backdrop. Items 0-11 and 13 are the pages (item 12 is an empty slot); each page is a container
with three states: 0 appear (0.25 s, fading in), 1 idle (looping), 2 leave (0.25 s, fading out),
each showing the page's content timeline. The items the pages show (buttons with their captions,
labels, sliders and anchors) follow the pages, one prototype per look (one per button), then the
timelines.

Buttons have five state timelines: 0 normal grey, 1 disabled dark grey, 2 highlighted yellow,
3 pressed red and 4 one-shot green (3 and 4 last 300 ms), each the state's tile stretched over
the button under a centred black caption label. Anchors are containers with one empty looping
state whose bounds give screens a rectangle and a placement to draw into.
"""

import io
import sys

FRAMES_PER_SECOND = 20  # whole frames for 250 ms (5) and 300 ms (6)
DESIGN_WIDTH, DESIGN_HEIGHT = 1920, 1080

# Sheet cells (32 x 32, 8 to a row on the 256 x 64 sheet); each tile is the middle 16 x 16 of its
# cell, so a stretched tile never samples a neighbour. Colours are imagetool's.
TILE_NORMAL, TILE_DISABLED, TILE_HIGHLIGHTED, TILE_PRESSED, TILE_ONE_SHOT = 0, 1, 2, 3, 4
TILE_BAR, TILE_KNOB, TILE_PANEL, TILE_BAND = 5, 6, 7, 8
TILE_NAMES = ["normal", "disabled", "highlighted", "pressed", "one_shot", "bar", "knob", "panel", "band"]
TILE = 16

FONT = "menu"
WHITE, BLACK = 0xFFFFFFFF, 0xFF000000
# Label alignment: centred, left (centred vertically), right (centred vertically), left and top.
CENTRE, LEFT, RIGHT, TOP_LEFT = 0x10, 0x11, 0x12, 0x15


def number(value):
    return ("%.4f" % value).rstrip("0").rstrip(".") if isinstance(value, float) else str(value)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Sprite:
    """Collects items and timelines; items 0-13 are reserved for the pages."""

    def __init__(self):
        self.objects = {}  # index -> list of record lines
        self.next_object = 14
        self.animations = []  # list of lists of record lines
        self.shared = {}  # look -> item index

    def animation(self, lines):
        self.animations.append(lines)
        return len(self.animations) - 1

    def item(self, look, make):
        """The item of that look, made once by `make(index)` returning its record lines."""
        if look not in self.shared:
            index = self.next_object
            self.next_object += 1
            self.shared[look] = index
            self.objects[index] = make(index)
        return self.shared[look]

    # ---- items ----

    def label(self, w, h, size, flags, text="", color=WHITE, owner=None):
        """A label prototype; labels of one look are shared unless an `owner` keeps one apart."""
        def make(_):
            return ["label text=%s x=0 y=0 w=%s h=%s sx=1 sy=1 font=%s size=%d flags=0x%02X color=0x%08X "
                    "stored=0 unused=0" % (quoted(text), number(w), number(h), quoted(FONT), size, flags, color)]
        return self.item(("label", w, h, size, flags, text, color, owner), make)

    def button(self, w, h, caption=""):
        """A new button of w x h with five coloured states and a caption label (its default text
        `caption`, which the button's own caption replaces when a screen sets one). Every element
        has a button of its own: a button writes its caption into the label its timelines show,
        so two elements sharing those timelines would show each other's captions."""
        def make(index):
            size = 28 if h >= 60 else 20
            caption_item = self.label(w, h, size, CENTRE, caption, BLACK, owner=index)
            lines = ["button flags=0x3FF"]
            for state, tile in enumerate([TILE_NORMAL, TILE_DISABLED, TILE_HIGHLIGHTED, TILE_PRESSED,
                                          TILE_ONE_SHOT]):
                lines.append("display anim=%d" % self.button_state(w, h, tile, caption_item, state >= 3))
                lines.append("hit rect=0,0,%s,%s" % (number(w), number(h)))
            return lines
        return self.item(("button", self.next_object), make)

    def button_state(self, w, h, tile, caption_item, one_shot):
        face = 'reference index=%d name="%s" sx=%s sy=%s' % (tile, TILE_NAMES[tile], number(w / TILE), number(h / TILE))
        lines = ["animation rect=0,0,%s,%s loop=%d layers=2" % (number(w), number(h), 0 if one_shot else 1),
                 'layer name="caption" keyframes=1', "keyframe time=0 easing=0 kind=3",
                 'reference index=%d name="caption"' % caption_item]
        if one_shot:
            # Held for 300 ms, then the button returns to its earlier state.
            lines += ['layer name="face" keyframes=2', "keyframe time=0 easing=5 kind=1", face,
                      "keyframe time=%d easing=5 kind=1" % (FRAMES_PER_SECOND * 3 // 10), face]
        else:
            lines += ['layer name="face" keyframes=1', "keyframe time=0 easing=0 kind=1", face]
        return self.animation(lines)

    def anchor(self, w, h):
        def make(_):
            shown = self.animation(["animation rect=0,0,%s,%s loop=1 layers=0" % (number(w), number(h))])
            return ["container children=0", "states hitflags=0x1 count=1", 'state name="anchor" anim=%d' % shown,
                    "hit rect=0,0,%s,%s" % (number(w), number(h))]
        return self.item(("anchor", w, h), make)

    def slider(self, w):
        """A slider whose knob crosses a w-unit bar in 1 s (its value is the track's time)."""
        def make(_):
            knob = 'reference index=%d name="knob" y=0 sx=1.5 sy=1.5' % TILE_KNOB
            track = self.animation([
                "animation rect=0,-12,%s,12 loop=0 layers=2" % number(w),
                'layer name="knob" keyframes=2',
                "keyframe time=0 easing=0 kind=1", knob + " x=0",
                "keyframe time=%d easing=0 kind=1" % FRAMES_PER_SECOND, knob + " x=%s" % number(w),
                'layer name="bar" keyframes=1', "keyframe time=0 easing=0 kind=1",
                'reference index=%d name="bar" x=0 y=-4 sx=%s sy=0.5' % (TILE_BAR, number(w / TILE))])
            return ["slider children=0", "track anim=%d rect=0,-12,%s,12" % (track, number(w))]
        return self.item(("slider", w), make)

    # ---- pages ----

    def page(self, index, elements, tiles=()):
        """Page `index`: its children (name, item, left, top) and the tiles drawn beneath them
        (tile, left, top, width, height)."""
        layers = []
        for name, item, left, top in elements:
            layers += ["layer name=%s keyframes=1" % quoted(name), "keyframe time=0 easing=0 kind=3",
                       "reference index=%d name=%s x=%s y=%s" % (item, quoted(name), number(left), number(top))]
        for tile, left, top, w, h in tiles:
            layers += ['layer name="%s" keyframes=1' % TILE_NAMES[tile], "keyframe time=0 easing=0 kind=1",
                       'reference index=%d name="%s" x=%s y=%s sx=%s sy=%s' %
                       (tile, TILE_NAMES[tile], number(left), number(top), number(w / TILE), number(h / TILE))]
        rect = "rect=0,0,%d,%d" % (DESIGN_WIDTH, DESIGN_HEIGHT)
        content = self.animation(["animation %s loop=0 layers=%d" % (rect, len(elements) + len(tiles))] + layers)
        fade = FRAMES_PER_SECOND // 4

        def shown(loop, alphas):
            lines = ["animation %s loop=%d layers=1" % (rect, loop), 'layer name="page" keyframes=%d' % len(alphas)]
            for frame, alpha in zip([0, fade], alphas):
                lines += ["keyframe time=%d easing=0 kind=2" % frame,
                          'reference index=%d name="content" a=%d' % (content, alpha)]
            return self.animation(lines)

        states = [("appear", shown(0, [0, 255])), ("idle", shown(1, [255])), ("leave", shown(0, [255, 0]))]
        lines = ["container children=%d" % len(elements)]
        lines += ["child name=%s tag=0 object=%d" % (quoted(name), item) for name, item, _, _ in elements]
        lines.append("states hitflags=0x7 count=3")
        for name, anim in states:
            lines += ['state name="%s" anim=%d' % (name, anim), "hit %s" % rect]
        self.objects[index] = lines

    def write(self, out):
        out.write("# The main menu's sprite \"gui/Flash/MainMenu\" in 1920 x 1080 design units: pages 0-11\n"
                  "# and 13 (12 empty), then their items and the timelines. Written by\n"
                  "# tools/spritetool/mainmenu_sprite.py (see there); do not edit by hand.\n")
        out.write("header a=0 b=0 c=0\n")
        out.write("tiles count=%d\n" % len(TILE_NAMES))
        for cell in range(len(TILE_NAMES)):
            pivot = " px=8 py=8" if cell == TILE_KNOB else ""
            out.write("tile x=%d y=%d w=%d h=%d%s\n" % ((cell % 8) * 32 + 8, (cell // 8) * 32 + 8, TILE, TILE, pivot))
        out.write("framerate fps=%d\n" % FRAMES_PER_SECOND)
        out.write("animations count=%d\n" % len(self.animations))
        out.write("objects count=%d\n" % self.next_object)
        for index in range(self.next_object):
            lines = self.objects.get(index, ["object type=0"])
            kind = {"container": "an anchor", "object": "empty"}.get(lines[0].split()[0], "a " + lines[0].split()[0])
            if index < 14 and index != 12:
                kind = "a page"
            out.write("# Item %d: %s\n" % (index, kind))
            out.write("\n".join(lines) + "\n")
        for index, lines in enumerate(self.animations):
            out.write("# Timeline %d\n" % index)
            out.write("\n".join(lines) + "\n")


# ---- the pages' elements, in design units ----

def centred(sprite, name, cx, cy, w, h, caption=""):
    return (name, sprite.button(w, h, caption), cx - w / 2, cy - h / 2)


def arrow(sprite, name, cx, cy, size, caption):
    return centred(sprite, name, cx, cy, size, size, caption)


def text(sprite, name, cx, cy, w, h, size=28, flags=CENTRE, default=""):
    """A label centred at (cx, cy) (its bounds w x h), showing `default` until a screen sets it."""
    return (name, sprite.label(w, h, size, flags, default), cx - w / 2, cy - h / 2)


def key_text(sprite, name, cx, cy, w, h, size=28, flags=CENTRE):
    """A label the menu labels with its own name as a text key; the file shows the name."""
    return text(sprite, name, cx, cy, w, h, size, flags, name)


def anchor(sprite, name, left, top, w, h):
    return (name, sprite.anchor(w, h), left, top)


def wide(sprite, name, cx, caption=""):
    """A 360 x 90 button on the bottom row (y 980)."""
    return centred(sprite, name, cx, 980, 360, 90, caption)


def spinner(sprite, name, left_name, right_name, cy, cx, w, h, arrow_size, arrow_gap):
    """A value button between its "_L" and "_R" arrows."""
    offset = w / 2 + arrow_gap + arrow_size / 2
    return [centred(sprite, name, cx, cy, w, h), arrow(sprite, left_name, cx - offset, cy, arrow_size, "<"),
            arrow(sprite, right_name, cx + offset, cy, arrow_size, ">")]


def players(sprite, icon_at, name_offset, with_scores):
    """PLAYER%i_ICON (128 x 128), PLAYER%i_CHECK (40 x 40 on the icon's top right corner) and
    PLAYER%i_NAME_TXT for i = 1..4; `icon_at(i)` is the icon's centre."""
    elements = []
    for i in range(1, 5):
        x, y = icon_at(i)
        elements += [centred(sprite, "PLAYER%d_ICON" % i, x, y, 128, 128),
                     centred(sprite, "PLAYER%d_CHECK" % i, x + 54, y - 54, 40, 40)]
        nx, ny = name_offset(x, y)
        if with_scores:
            elements += [text(sprite, "PLAYER%d_NAME_TXT" % i, nx, ny, 360, 40, 26, LEFT),
                         text(sprite, "P%d_SCORE" % i, 900, y, 200, 40, 26),
                         text(sprite, "P%d_KILLS" % i, 1100, y, 200, 40, 26)]
        else:
            elements.append(text(sprite, "PLAYER%d_NAME_TXT" % i, nx, ny, 150, 30, 20))
    return elements


def build():
    s = Sprite()
    # 0: main page, top level; the hints below.
    s.page(0, [centred(s, name, 960, y, 400, 80)
               for name, y in [("PLAY_ONLINE", 420), ("PLAY_OFFLINE", 520), ("OPTIONS", 620), ("EXIT", 720),
                               ("CREDITS", 820)]] +
           [key_text(s, "TXT_SELECT", 760, 1030, 360, 40, 24), key_text(s, "TXT_CANCEL", 1160, 1030, 360, 40, 24)])
    # 1: mode choice, right of the top level.
    s.page(1, [centred(s, name, 1440, y, 400, 80)
               for name, y in [("COOP", 420), ("COMING_SOON", 520), ("TIMED", 620)]])
    # 2: online choice, under the mode choice (drawn with it), clear of the join page's buttons.
    s.page(2, [centred(s, name, 1440, y, 400, 80)
               for name, y in [("QUICK_MATCH", 720), ("CREATE", 810), ("JOIN", 900)]] +
           [key_text(s, "TXT_STEAM_DESC", 1440, 1030, 600, 40, 24)])
    # 3: game set-up: four rows, the mission picture and its texts, back and next.
    rows = []
    for (value, left, right), y in zip([("CAMP_BTN", "CAMP_L", "CAMP_R"), ("EP_BTN", "EP_L", "EP_R"),
                                        ("DIFF_BTN", "DIFF_L", "DIFF_R"), ("PERMiISSIONS", "PER_L", "PER_R")],
                                       [300, 400, 500, 600]):
        rows += spinner(s, value, left, right, y, 480, 400, 80, 80, 10)
    s.page(3, rows + [
        wide(s, "BACK_BTN", 320), wide(s, "NEXT_BTN", 1600),
        key_text(s, "CHOOSE_MISSION", 960, 90, 900, 60, 40), key_text(s, "MATCH_SETTINGS", 480, 220, 560, 40),
        key_text(s, "CAMPAIGN_TXT", 96, 300, 180, 40, 16, RIGHT),
        key_text(s, "EPISODE_TXT", 96, 400, 180, 40, 16, RIGHT),
        key_text(s, "DIFFICULTY_ROW_TXT", 96, 500, 180, 40, 16, RIGHT),
        key_text(s, "PERMISSIONS_TXT", 96, 600, 180, 40, 16, RIGHT),
        anchor(s, "CAMPAIGN_IMG", 1080, 160, 640, 360),
        text(s, "CAMPAIGN_TITLE", 1400, 570, 640, 40, 32), text(s, "EPISODE_TITLE", 1400, 620, 640, 40),
        text(s, "EPISODE_TXT_DESC", 1400, 740, 640, 140, 22, TOP_LEFT)])
    # 4: lobby: map on the left, hero on the right between its arrows, players, chat, ready and back.
    s.page(4, [
        arrow(s, "CHAR_L", 1230, 500, 80, "<"), arrow(s, "CHAR_R", 1770, 500, 80, ">"),
        wide(s, "READY", 1600), wide(s, "BACK_BTN", 320),
        anchor(s, "CAMPAIGN_IMG", 80, 120, 480, 270), anchor(s, "CHARACTER_PLACE", 1300, 200, 400, 600),
        text(s, "MAPNAME_TXT", 320, 420, 480, 40, 32),
        text(s, "MAPDETAILS_TXT_DESC", 320, 500, 480, 80, 22, TOP_LEFT),
        key_text(s, "SELECT_CHARACTER_TXT", 1500, 60, 500, 40, 32),
        text(s, "PLAYER_NAME_TXT", 1500, 110, 400, 40), text(s, "CHARACTER_NAME_TXT", 1500, 160, 400, 40),
        text(s, "CHARDEATILS_TXT_DESC", 1500, 860, 400, 60, 22, TOP_LEFT),
        key_text(s, "TEAMMATES_TXT", 440, 600, 560, 30, 24),
        anchor(s, "CHATTEXT_TXT_DESC", 780, 560, 420, 260), anchor(s, "CHAT_TXT_DESC", 780, 830, 420, 40),
        key_text(s, "TXT_VOICE_CHAT", 990, 900, 420, 30, 20), text(s, "LOBBY_ID_TXT", 960, 1000, 560, 30, 20)] +
        players(s, lambda i: (200 + 160 * (i - 1), 700), lambda x, y: (x, y + 90), False))
    # 5: lobby list: the column titles, the four column labels the screen draws its rows under
    # (25 units apart), the friend mark's and the picture's anchors, the selected lobby's texts,
    # back and join.
    s.page(5, [
        wide(s, "BACK_BTN", 320), wide(s, "JOIN_BTN", 1600),
        key_text(s, "SERVERS", 960, 70, 900, 60, 40),
        key_text(s, "SERVERS_TXT", 370, 165, 540, 30, 20, LEFT),
        key_text(s, "PLAYERS_TXT", 760, 165, 200, 30, 20, LEFT),
        key_text(s, "NETWORK_TXT", 970, 165, 180, 30, 20, LEFT),
        key_text(s, "MAP_TXT", 1190, 165, 220, 30, 20, LEFT),
        text(s, "SERVER_COL_TXT", 370, 215, 540, 30, 20, TOP_LEFT),
        text(s, "PLAYERS_COL_TXT", 760, 215, 200, 30, 20, TOP_LEFT),
        text(s, "PING_COL_TXT", 970, 215, 180, 30, 20, TOP_LEFT),
        text(s, "MAP_COL_TXT", 1190, 215, 220, 30, 20, TOP_LEFT),
        anchor(s, "F_ICON", 70, 200, 25, 25), anchor(s, "CAMPAIGN_IMG", 1340, 200, 520, 292),
        text(s, "MODE_TXT", 1600, 580, 520, 80, 24, TOP_LEFT),
        text(s, "DIFFICULTY_TXT", 1600, 680, 520, 80, 24, TOP_LEFT)])
    # 6: mission end: the result, a row per player with score and kills, chat, and three buttons.
    s.page(6, [
        wide(s, "RESTART_MISSION", 640), wide(s, "BACK_TO_LOBBY", 1120), wide(s, "MAIN_MENU", 1600),
        text(s, "MISSION_COMPLETE", 960, 90, 1000, 60, 40), key_text(s, "MISSION_DETAILS_TXT", 960, 170, 800, 40),
        key_text(s, "Sore_TXT", 900, 300, 200, 40, 24), key_text(s, "KILLS_TXT", 1100, 300, 200, 40, 24),
        anchor(s, "CHATTEXT_TXT_DESC", 1300, 330, 520, 400), anchor(s, "CHAT_TXT_DESC", 1300, 760, 520, 40)] +
        players(s, lambda i: (200, 400 + 150 * (i - 1)), lambda x, y: (x + 300, y), True))
    # 7: options: ten rows of a value between its arrows with their captions on the left, apply
    # and back.
    option_rows = []
    for i, (row, caption) in enumerate([
            ("RESOLUTION", "RESOLUTION_BTN"), ("ASPECT", "ASPECT_BTN"), ("ANTIALIASING", "ANTIALIASING_BTN"),
            ("SFX_VOLUME", "SFX_AUDIO_TXT"), ("MUSIC_VOLUME", "MUSIC_AUDIO_TXT"),
            ("VISUAL_QUALITY", "VISUAL_QUALITY_BTN"), ("TEXTURE_QUALITY", "TEXTURE_QUALITY_BTN"),
            ("POST_PROCESS", "POST_PROCESS_BTN"), ("FULLSCREEN", "FULLSCREEN_BTN"), ("LANGUAGE", "LANGUAGE_BTN")]):
        y = 160 + 75 * i
        option_rows += spinner(s, row, row + "_L", row + "_R", y, 1300, 400, 64, 64, 18)
        option_rows.append(key_text(s, caption, 700, y, 500, 40, 26, RIGHT))
    s.page(7, option_rows + [wide(s, "APPLY", 1600), wide(s, "BACK", 320),
                             key_text(s, "OPTIONS", 960, 70, 900, 60, 40)])
    # 8: the background: a band along the top and the bottom edges.
    s.page(8, [], [(TILE_BAND, 0, 0, DESIGN_WIDTH, 12), (TILE_BAND, 0, DESIGN_HEIGHT - 12, DESIGN_WIDTH, 12)])
    # 9: pause: a column of buttons, the volume sliders right of their buttons. All but the title
    # and "EXIT" lie inside the popups' panel, so that the exit question hides them whole (the
    # sliders' knobs at either end included) and leaves "EXIT" in sight.
    s.page(9, [
        text(s, "TITLE_TXT", 960, 220, 800, 60, 40),
        centred(s, "CONTINUE", 960, 340, 400, 80), centred(s, "CONTROLS", 960, 430, 400, 80),
        centred(s, "SFX_SLIDER_BTN", 760, 520, 400, 80), centred(s, "MUSIC_SLIDER_BTN", 760, 610, 400, 80),
        ("SFX_VOLUME_SLIDER", s.slider(400), 1000, 520), ("MUSIC_VOLUME_SLIDER", s.slider(400), 1000, 610),
        centred(s, "EXIT", 960, 720, 400, 80)])
    # 10 and 11: the popups on a panel, their buttons clear of the top level's buttons. The panel
    # ends where the main page's and the pause page's "EXIT" begin: the exit question leaves the
    # button it asks about in sight.
    panel = [(TILE_PANEL, 460, 300, 1000, 380)]
    s.page(10, [text(s, "TITLE_TXT", 960, 410, 800, 100, 32), centred(s, "YES", 780, 600, 240, 70),
                centred(s, "NO", 1140, 600, 240, 70)], panel)
    s.page(11, [text(s, "TITLE_TXT", 960, 410, 800, 100, 32), centred(s, "NO", 960, 600, 240, 70)], panel)
    # 13: controls help on a panel: the keyboard's actions on the left, the pad's on the right, and
    # under both, after a gap, the two volumes.
    keyboard = ["SHOOT_TXT", "MELEE_TXT", "AIM_TXT", "CHWEAPON_TXT", "UPOWER_TXT", "ROLL_TXT", "RELOAD_TXT",
                "GRENADE_TXT", "MOVE_TXT", "VCOMMANDS_TXT", "PAUSE_TXT", "VCHAT_TXT", "CHAT_TXT"]
    pad = ["ZOOM_TXT_2", "SHOOT_TXT_2", "UPOWER_TXT_2", "GRENADE_TXT_2", "RELOAD_TXT_3", "MOVE_TXT_2",
           "CHWEAPON_TXT_3", "MELEE_TXT_3", "ROLL_TXT_3", "AIM_TXT_2", "VCHAT_TXT_2", "PAUSE_TXT_2",
           "VCOMMANDS_TXT_2"]
    columns = [(column, i, name) for column, names in enumerate([keyboard, pad]) for i, name in enumerate(names)]
    s.page(13, [text(s, "TITLE_TXT", 960, 100, 800, 60, 40)] +
           [key_text(s, name, 540 + 840 * column, 200 + 56 * i, 700, 40, 26, LEFT) for column, i, name in columns] +
           [key_text(s, name, 540 + 840 * column, 990, 700, 40, 26, LEFT)
            for column, name in enumerate(["SFX_SLIDER_BTN", "MUSIC_SLIDER_BTN"])],
           [(TILE_PANEL, 160, 40, 1600, 1000)])
    return s


if __name__ == "__main__":
    # With "--check FILE": exits 1 when FILE is not what the script writes (a test runs it).
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        written = io.StringIO()
        build().write(written)
        with open(sys.argv[2], encoding="utf-8") as committed:
            if committed.read() != written.getvalue():
                sys.exit("%s differs from what %s writes: run it again" % (sys.argv[2], sys.argv[0]))
    else:
        build().write(sys.stdout)
