// SPDX-License-Identifier: GPL-3.0-or-later
// Linked with every object of tackly_logic and without Qt Widgets: a call from the logic
// into a window or dialog leaves a symbol undefined and fails the build.
int main() {
    return 0;
}
