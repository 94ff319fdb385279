// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs of set pixels along one row, fed as bit masks of up to 64 pixels at a time, so that a
// row is scanned word by word rather than pixel by pixel.

#include <QtGlobal>

#include <utility>
#include <vector>

namespace Platform {

class TRowRuns {
public:
    std::vector<std::pair<int, int>> runs; // start, length

    void start(int left) {
        runs.clear();
        m_x = left;
        m_open = false;
    }
    // Bit i of `set` tells whether pixel i of the next `count` (1..64) is set.
    void feed(quint64 set, int count) {
        const quint64 all = count == 64 ? ~quint64(0) : (quint64(1) << count) - 1;
        set &= all;
        for (;;) {
            if (m_open) {
                const quint64 gaps = ~set & all;
                if (!gaps)
                    break;
                const int end = __builtin_ctzll(gaps);
                runs.emplace_back(m_start, m_x + end - m_start);
                m_open = false;
                set &= ~((quint64(1) << end) - 1);
            } else {
                if (!set)
                    break;
                const int begin = __builtin_ctzll(set);
                m_start = m_x + begin;
                m_open = true;
                set |= (quint64(1) << begin) - 1;
            }
        }
        m_x += count;
    }
    void finish() {
        if (m_open)
            runs.emplace_back(m_start, m_x - m_start);
        m_open = false;
    }

private:
    int m_x = 0;
    int m_start = 0;
    bool m_open = false;
};

} // namespace Platform
