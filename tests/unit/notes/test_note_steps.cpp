// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of a note's steps without a window system: scale steps and their
// limits, rotation and text-size steps, and which key or wheel turn does what.
#include "notes/ImageUtils.h"
#include "notes/NoteStepsUnit.h"

#include <QTest>

// Checks the step functions as pure arithmetic: a current value and a direction go in, and a new
// value, a refusal or a command comes out. Scale steps are always clamped to a result, while
// rotation and text-size steps may be refused, which the tests see as an empty optional. Keys and
// wheel turns are only translated into an action and a precise flag; no test here carries the
// command out. Most tests are table-driven, with each _data slot filling the rows for the slot of
// the same name. TNoteAction is declared as a metatype so that it can be a column.
Q_DECLARE_METATYPE(TNoteAction)

namespace {

// The tables carry these values in an int column, and scaleSteps() casts them back.
enum Step { Up, Down, PreciseUp, PreciseDown };

// Splits one Step into the two flags SteppedScale() takes, up and precise, so that a row needs a
// single column for the kind of step.
double step(double scale, Step kind, int windowWidth, int w, int h) {
    return SteppedScale(scale, kind == Up || kind == PreciseUp, kind == PreciseUp || kind == PreciseDown,
                        windowWidth, w, h);
}

// The window side for an unrotated note. Precise steps are measured against it, so the tests take
// it from NoteGeometry() instead of repeating its formula.
int sideOf(int w, int h, double scale) {
    return NoteGeometry(w, h, scale, 0).side;
}

} // namespace

class TestNoteSteps : public QObject {
    Q_OBJECT
private slots:
    void scaleSteps_data();
    void scaleSteps();
    void stepsDownAndUpCancel();
    void clampOrder_data();
    void clampOrder();
    void rotationStopsShortOf365();
    void rotationSteps_data();
    void rotationSteps();
    void textSizeSteps_data();
    void textSizeSteps();
    void keys_data();
    void keys();
    void wheel_data();
    void wheel();
};

// A coarse step multiplies by 0.92 or divides by it, and a precise one changes the window side by
// one pixel, so its factor is (side + 1) / side or (side - 1) / side. The clamp follows. From 1.3,
// a coarse step up gives about 1.413, which is cut to 550 / 400 = 1.375. Unclamped expectations go
// through float because the result is held in that precision.
void TestNoteSteps::scaleSteps_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("expected");
    const int side13 = sideOf(400, 300, 1.3);
    QTest::newRow("400x300 at 1.3 up stops at 550 wide") << 400 << 300 << 1.3 << int(Up) << 550.0 / 400;
    QTest::newRow("400x300 at 1.3 precise up stays below 550")
        << 400 << 300 << 1.3 << int(PreciseUp) << double(float(1.3 * (side13 + 1) / side13));
    // Here even one pixel more passes 1.375, so the clamp applies to precise steps too.
    QTest::newRow("400x300 at 1.374 precise up stops at 550 wide")
        << 400 << 300 << 1.374 << int(PreciseUp) << 550.0 / 400;
    QTest::newRow("400x300 at 1.3 down") << 400 << 300 << 1.3 << int(Down) << double(float(1.3 * 0.92));
    QTest::newRow("400x300 at 1.3 precise down")
        << 400 << 300 << 1.3 << int(PreciseDown) << double(float(1.3 * (side13 - 1) / side13));
    QTest::newRow("400x300 at 1 up") << 400 << 300 << 1.0 << int(Up) << double(float(1.0869565217391304));
    // The limits contradict each other for this shape: 550 high needs at most about 0.917, but 150
    // wide needs at least 1.5. The lower bound wins from every start and in every direction.
    for (double start : {0.2, 1.0, 2.5})
        for (int kind : {Up, Down, PreciseUp, PreciseDown})
            QTest::addRow("100x600 at %g, step %d: 150 wide wins over 900 high", start, kind)
                << 100 << 600 << start << kind << 1.5;
    // The shorter side sets the bound: 150 / 200 = 0.75. A step down therefore ends above the
    // starting scale of 0.5.
    for (int kind : {Up, Down, PreciseUp, PreciseDown})
        QTest::addRow("300x200 at 0.5, step %d: the height's lower bound", kind)
            << 300 << 200 << 0.5 << kind << 0.75;
    QTest::newRow("400x300 at 0.6 precise up: one pixel more")
        << 400 << 300 << 0.6 << int(PreciseUp) << double(float(0.6 * 342 / 341));
    QTest::newRow("400x300 at 0.6 precise down: one pixel less")
        << 400 << 300 << 0.6 << int(PreciseDown) << double(float(0.6 * 340 / 341));
    QTest::newRow("a stored scale far above the limit comes down in one step")
        << 400 << 300 << 9.0 << int(Down) << 550.0 / 400;
}

void TestNoteSteps::scaleSteps() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(double, scale);
    QFETCH(int, kind);
    QFETCH(double, expected);
    const double s = step(scale, Step(kind), sideOf(w, h, scale), w, h);
    QCOMPARE(s, expected);
    // The comparison above does not prove this, since an expected value such as 1.375 is the same
    // in both precisions. A double that is not exactly a float would differ here by far more than
    // the tolerance of QCOMPARE.
    QCOMPARE(double(float(s)), s); // held as a 32-bit float
}

void TestNoteSteps::stepsDownAndUpCancel() {
    // 0.6 at 400 x 300 gives the 341-pixel window of the precise example.
    QCOMPARE(sideOf(400, 300, 0.6), 341);
    const double up = step(0.6, PreciseUp, 341, 400, 300);
    QCOMPARE(sideOf(400, 300, up), 342);
    QCOMPARE(sideOf(400, 300, step(0.6, PreciseDown, 341, 400, 300)), 340);
    // Coarse steps do not depend on the window width, so 0 will do. The way back is compared with
    // a tolerance because 0.92 is rounded to a float in between.
    const double there = step(1.0, Down, 0, 400, 300);
    QVERIFY(qAbs(step(there, Up, 0, 400, 300) - 1.0) < 1e-6);
}

// The upper bound is applied first and the lower one last, so the lower one has the final say.
// 1000 x 100 at 1 is first cut to 0.55, which leaves it 55 high, and is then raised to 1.5,
// although that makes it 1500 wide.
void TestNoteSteps::clampOrder_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<float>("s");
    QTest::addColumn<float>("expected");
    QTest::newRow("inside") << 400 << 300 << 1.0f << 1.0f;
    QTest::newRow("too wide") << 400 << 300 << 2.0f << float(550.0 / 400);
    QTest::newRow("too high") << 300 << 400 << 2.0f << float(550.0 / 400);
    QTest::newRow("too narrow") << 400 << 300 << 0.1f << float(150.0 / 300);
    QTest::newRow("too low") << 300 << 400 << 0.1f << float(150.0 / 300);
    QTest::newRow("upper bound exactly") << 550 << 100 << 1.0f << 1.5f; // 150 high wins
    QTest::newRow("long and thin: the lower bound is tested last") << 1000 << 100 << 1.0f << 1.5f;
}

void TestNoteSteps::clampOrder() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(float, s);
    QFETCH(float, expected);
    // Changes s in place; s is this run's own copy of the column value.
    ClampScale(s, w, h);
    QCOMPARE(s, expected);
}

// The limit itself is excluded: 104 steps of 3.5 reach 364, one more would give 367.5, and a
// precise step of 0.5 from 364.5 would give exactly 365. Angles are not reduced to a single turn,
// so 360.5 remains 360.5. Both step sizes are exact in binary, so the sums can be compared
// exactly.
void TestNoteSteps::rotationStopsShortOf365() {
    for (bool up : {true, false}) {
        double angle = 0;
        for (int i = 0; i < 104; ++i) {
            const auto n = RotatedAngle(angle, up, false);
            QVERIFY(n);
            angle = *n;
        }
        QCOMPARE(angle, up ? 364.0 : -364.0);
        QVERIFY(!RotatedAngle(angle, up, false));
        QCOMPARE(RotatedAngle(angle, up, true), std::optional<double>(up ? 364.5 : -364.5));
        QVERIFY(!RotatedAngle(up ? 364.5 : -364.5, up, true));
        // The way back stays open.
        QCOMPARE(RotatedAngle(angle, !up, false), std::optional<double>(up ? 360.5 : -360.5));
    }
}

// The limit is tested on the angle after the step, not before it. A stored 366 can therefore come
// back to 362.5, while 400 is stuck in both directions because 396.5 is still too far out.
void TestNoteSteps::rotationSteps_data() {
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<double>("expected"); // NaN: refused
    const double refused = qQNaN();
    QTest::newRow("up") << 0.0 << true << false << 3.5;
    QTest::newRow("down") << 0.0 << false << false << -3.5;
    QTest::newRow("precise up") << 10.0 << true << true << 10.5;
    QTest::newRow("precise down") << 10.0 << false << true << 9.5;
    QTest::newRow("stored 400 cannot grow") << 400.0 << true << false << refused;
    QTest::newRow("stored 400 cannot shrink to 396.5 either") << 400.0 << false << false << refused;
    QTest::newRow("stored 366 comes back to 362.5") << 366.0 << false << false << 362.5;
    QTest::newRow("-362 down to -365.5 refused") << -362.0 << false << false << refused;
}

void TestNoteSteps::rotationSteps() {
    QFETCH(double, angle);
    QFETCH(bool, up);
    QFETCH(bool, precise);
    QFETCH(double, expected);
    const auto n = RotatedAngle(angle, up, precise);
    // NaN is unequal to itself, so the marker has to be tested with qIsNaN().
    if (qIsNaN(expected))
        QVERIFY(!n);
    else
        QCOMPARE(n, std::optional<double>(expected));
}

// Steps are 3, or 1 when precise, and results from 6 to 199 are accepted. A step past either end
// is refused, not shortened to the limit: 198 stays at 198 although 199 would be allowed.
void TestNoteSteps::textSizeSteps_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<int>("expected"); // -1: refused
    QTest::newRow("49 up") << 49 << true << false << 52;
    QTest::newRow("49 down") << 49 << false << false << 46;
    QTest::newRow("49 precise up") << 49 << true << true << 50;
    QTest::newRow("196 up reaches 199") << 196 << true << false << 199;
    QTest::newRow("199 + 1 refused") << 199 << true << true << -1;
    QTest::newRow("198 + 3 refused") << 198 << true << false << -1;
    QTest::newRow("9 - 3 reaches 6") << 9 << false << false << 6;
    QTest::newRow("6 - 1 refused") << 6 << false << true << -1;
    QTest::newRow("7 - 3 refused") << 7 << false << false << -1;
    // The new size is taken modulo 256 before the range test: 301 - 256 = 45 is accepted, while
    // 258 - 256 = 2 is below 6 and refused.
    QTest::newRow("stored 300 + 1 wraps to 45") << 300 << true << true << 45;
    QTest::newRow("stored 255 + 3 wraps to 2, refused") << 255 << true << false << -1;
}

void TestNoteSteps::textSizeSteps() {
    QFETCH(int, size);
    QFETCH(bool, up);
    QFETCH(bool, precise);
    QFETCH(int, expected);
    const auto n = SteppedTextSize(size, up, precise);
    if (expected < 0)
        QVERIFY(!n);
    else
        QCOMPARE(n, std::optional<int>(expected));
}

// Ctrl only sets the precise flag; Alt and Shift choose what is changed. Alt takes precedence over
// Shift, so Alt+Shift+Up changes the text although Shift+Up alone does nothing.
void TestNoteSteps::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<TNoteAction>("action");
    QTest::addColumn<bool>("precise");
    using A = TNoteAction;
    const Qt::KeyboardModifiers none;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    const auto keypad = Qt::KeypadModifier;
    // The typed parameter turns a single modifier such as ctrl into Qt::KeyboardModifiers, the
    // exact type the column requires.
    auto row = [](const char* name, int key, Qt::KeyboardModifiers m, A a, bool precise) {
        QTest::newRow(name) << key << m << a << precise;
    };
    row("Left", Qt::Key_Left, none, A::Left, false);
    row("Ctrl+Left", Qt::Key_Left, ctrl, A::Left, true);
    row("Right", Qt::Key_Right, none, A::Right, false);
    row("Up", Qt::Key_Up, none, A::Up, false);
    row("Ctrl+Down", Qt::Key_Down, ctrl, A::Down, true);
    row("keypad arrow", Qt::Key_Left, keypad, A::Left, false);
    row("keypad plus", Qt::Key_Plus, keypad, A::ScaleUp, false);
    row("keypad minus", Qt::Key_Minus, keypad, A::ScaleDown, false);
    row("main plus/equals", Qt::Key_Equal, none, A::ScaleUp, false);
    row("main plus shifted reads as plus", Qt::Key_Plus, none, A::ScaleUp, false);
    row("main minus", Qt::Key_Minus, none, A::ScaleDown, false);
    row("Ctrl+plus", Qt::Key_Equal, ctrl, A::ScaleUp, true);
    row("Shift+Left", Qt::Key_Left, shift, A::RotateDown, false);
    row("Shift+Right", Qt::Key_Right, shift, A::RotateUp, false);
    row("Ctrl+Shift+Right", Qt::Key_Right, ctrl | shift, A::RotateUp, true);
    row("Shift+Up does nothing", Qt::Key_Up, shift, A::None, false);
    row("Shift+Down does nothing", Qt::Key_Down, shift, A::None, false);
    row("Shift+plus", Qt::Key_Equal, shift, A::RotateUp, false);
    row("Shift+keypad minus", Qt::Key_Minus, shift | keypad, A::RotateDown, false);
    row("Alt+Left", Qt::Key_Left, alt, A::TextDown, false);
    row("Alt+Right", Qt::Key_Right, alt, A::TextUp, false);
    row("Alt+Up", Qt::Key_Up, alt, A::TextUp, false);
    row("Alt+Down", Qt::Key_Down, alt, A::TextDown, false);
    row("Alt+Shift+Right grows the text", Qt::Key_Right, alt | shift, A::TextUp, false);
    row("Alt+Shift+Up grows the text", Qt::Key_Up, alt | shift, A::TextUp, false);
    row("Ctrl+Alt+plus", Qt::Key_Plus, ctrl | alt | keypad, A::TextUp, true);
    row("Alt+minus", Qt::Key_Minus, alt, A::TextDown, false);
    // Reset is accepted with Ctrl, Shift and Alt in these combinations, and it is not marked
    // precise even with Ctrl.
    row("0", Qt::Key_0, none, A::Reset, false);
    row("Ctrl+0", Qt::Key_0, ctrl, A::Reset, false);
    row("Shift+0", Qt::Key_0, shift, A::Reset, false);
    row("Alt+0", Qt::Key_0, alt, A::Reset, false);
    row("Ctrl+Alt+Shift+0", Qt::Key_0, ctrl | alt | shift, A::Reset, false);
    // The keypad flag matters for 0 and equals, which are ignored there, but not for the arrows,
    // plus and minus above.
    row("keypad 0 does nothing", Qt::Key_0, keypad, A::None, false);
    row("keypad equals does nothing", Qt::Key_Equal, keypad, A::None, false);
    row("other keys do nothing", Qt::Key_A, none, A::None, false);
    row("Ctrl+other does nothing", Qt::Key_1, ctrl, A::None, false);
}

void TestNoteSteps::keys() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(TNoteAction, action);
    QFETCH(bool, precise);
    const TNoteCommand c = KeyCommand(key, modifiers);
    QCOMPARE(int(c.action), int(action));
    QCOMPARE(c.precise, precise);
}

// Only the sign of the delta counts: 15, 120 and 240 each give one step. The modifiers choose the
// action as they do for keys, with Alt again ahead of Shift.
void TestNoteSteps::wheel_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<TNoteAction>("action");
    QTest::addColumn<bool>("precise");
    using A = TNoteAction;
    const Qt::KeyboardModifiers none;
    QTest::newRow("up") << 120 << none << A::ScaleUp << false;
    QTest::newRow("down") << -120 << none << A::ScaleDown << false;
    QTest::newRow("240 is still one step up") << 240 << none << A::ScaleUp << false;
    QTest::newRow("a fine wheel's small delta") << 15 << none << A::ScaleUp << false;
    // A lone modifier is an enum value and must be wrapped to match the column type; two joined
    // with | already have it.
    QTest::newRow("Ctrl") << 120 << Qt::KeyboardModifiers(Qt::ControlModifier) << A::ScaleUp << true;
    QTest::newRow("Shift") << 120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << A::RotateUp << false;
    QTest::newRow("Ctrl+Shift down") << -120 << (Qt::ControlModifier | Qt::ShiftModifier) << A::RotateDown
                                     << true;
    QTest::newRow("Alt") << 120 << Qt::KeyboardModifiers(Qt::AltModifier) << A::TextUp << false;
    QTest::newRow("Alt+Shift down") << -120 << (Qt::AltModifier | Qt::ShiftModifier) << A::TextDown << false;
    QTest::newRow("Ctrl+Alt") << 120 << (Qt::ControlModifier | Qt::AltModifier) << A::TextUp << true;
    QTest::newRow("no delta") << 0 << none << A::None << false;
}

void TestNoteSteps::wheel() {
    QFETCH(int, delta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(TNoteAction, action);
    QFETCH(bool, precise);
    const TNoteCommand c = WheelCommand(delta, modifiers);
    QCOMPARE(int(c.action), int(action));
    QCOMPARE(c.precise, precise);
}

QTEST_GUILESS_MAIN(TestNoteSteps)
#include "test_note_steps.moc"
