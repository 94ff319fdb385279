#pragma once
// The checks every skin-package target makes.

#include <QString>

#include <functional>

class TSkin;

// Reads the package's name, makes it into a skin and draws it, checking that nothing
// lands anywhere but in the skin's own folder, that a failed skin leaves nothing behind,
// that a made skin agrees with the name read and stays within the limits, and that its
// face is of its size and drawn the same every time. `made` sees a skin that was made,
// before its folder is removed again.
void FuzzCheckPackage(const QString& packagePath, const std::function<void(TSkin&)>& made = {});
