# SPDX-License-Identifier: GPL-3.0-or-later
"""What a note's text looks like on the real note: checklist lines as boxes, a ticked item
apart from an open one, right-to-left paragraphs at the right edge, and a text too long for
its note ending where the same text would."""

import os

import tacklytest as t

CR_LF = "&#13;&#10;"
HEBREW = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"


def dark(p):
    # The text is black; the paper, the desktop and the paper's shadow are far lighter.
    return sum(p) < 150


class NoteText(t.Session):
    def start_notes(self, texts):
        """Starts tackly with one note per text, in a row; returns the windows in that order."""
        os.makedirs(self.user_data, exist_ok=True)
        places = [(20 + 340 * (i % 3), 20 + 360 * (i // 3)) for i in range(len(texts))]
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(*(t.note_xml(text, x=x, y=y) for text, (x, y) in zip(texts, places))))
        p = self.start()
        found = t.wait_until(lambda: (lambda ws: ws if len(ws) == len(texts) else None)(
            [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]), 15,
            what="%d notes" % len(texts))
        t.wait_until(lambda: sorted(w.geometry()[:2] for w in found) == sorted(places), 10,
                     what="the notes placed")
        by_place = {w.geometry()[:2]: w for w in found}
        wins = [by_place[place] for place in places]
        self.wait_painted(*wins)
        return p, wins

    def picture(self, shot, win):
        """The middle of a note's window, where its paper and text are, row by row."""
        x, y, w, h = win.geometry()
        left, top = x + w * 15 // 100, y + h * 15 // 100
        return [shot.region(left, row, w * 70 // 100, 1) for row in range(top, y + h * 75 // 100)]

    def ink(self, rows):
        """The box around the dark (text) pixels of a note's picture: left, top, right, bottom."""
        points = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if dark(p)]
        self.assertTrue(points, "the note shows text")
        xs, ys = [x for x, _ in points], [y for _, y in points]
        return min(xs), min(ys), max(xs), max(ys)

    def lines(self, rows):
        """The right edge of the dark pixels of each line of text, top to bottom."""
        edges, current = [], None
        for row in rows:
            xs = [x for x, p in enumerate(row) if dark(p)]
            if xs:
                current = max(xs) if current is None else max(current, max(xs))
            elif current is not None:
                edges.append(current)
                current = None
        return edges

    def test_text_on_the_note(self):
        many = CR_LF.join(["x"] * 40)
        few = CR_LF.join(["x"] * 4)
        _, wins = self.start_notes([
            "[ ] milk" + CR_LF + "[ ] eggs",
            "[ ] milk" + CR_LF + "[x] eggs",
            "milk",
            HEBREW,
            many,
            few,
        ])
        shot = self.screenshot(os.path.join(self.home, "notes.png"))
        open_list, ticked, latin, hebrew, many, few = (self.picture(shot, w) for w in wins)

        # Ticking the second item changes that line only.
        changed = [y for y, (a, b) in enumerate(zip(open_list, ticked)) if a != b]
        self.assertTrue(changed, "the ticked item looks different")
        first_line_bottom = min(changed)
        self.assertEqual(open_list[:first_line_bottom], ticked[:first_line_bottom])
        self.assertGreater(first_line_bottom, self.ink(open_list)[1] + 8, "the first line is left alone")

        # Right to left keeps to the right edge; left to right to the left edge, as before.
        left, _, right, _ = self.ink(latin)
        hleft, _, hright, _ = self.ink(hebrew)
        width = len(latin[0])
        self.assertLess(left, width // 3)
        self.assertGreater(hleft, width // 3, "the Hebrew line starts right of the left third")
        self.assertGreater(hright, right + width // 4)

        # A text that does not fit ends its last line with an ellipsis; one that fits does not.
        many_lines = self.lines(many)
        self.assertGreater(len(many_lines), 4)
        self.assertGreater(many_lines[-1], many_lines[0] + 8, "the last line is 'x...'")
        self.assertEqual(len(set(many_lines[:-1])), 1)
        few_lines = self.lines(few)
        self.assertEqual(len(few_lines), 4)
        self.assertEqual(len(set(few_lines)), 1, "no ellipsis when the text fits")


if __name__ == "__main__":
    t.main()
