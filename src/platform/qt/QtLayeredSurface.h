// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain-Qt note surface: a backing store that repaints the kept picture on every expose.
// Used where there is no X server to hold the picture (offscreen tests, other platforms).

#include "platform/Platform.h"

#include <QBackingStore>
#include <QObject>
#include <QRegion>

#include <optional>

namespace Platform {

class TQtLayeredSurface : public QObject, public TLayeredSurface {
public:
    explicit TQtLayeredSurface(QWindow* window);
    ~TQtLayeredSurface() override;

    void update(const QImage& canvas, quint8 alpha, const QRect& covered = QRect()) override;
    void setClickThrough(bool on) override;
    bool clickThrough() const override { return m_clickThrough; }
    void setStaysOnTop(bool on) override;
    bool staysOnTop() const override;
    // No workspaces to speak of: the choice is only kept.
    void setOnAllWorkspaces(bool on) override { m_allWorkspaces = on; }
    bool onAllWorkspaces() const override { return m_allWorkspaces; }
    QImage shownPicture() const override { return m_picture; }
    void setPosition(const QPoint& device) override;
    QPoint position() const override;
    QSize size() const override { return m_picture.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint();
    void applyInputRegion();

    QWindow* m_window;
    std::unique_ptr<QBackingStore> m_store;
    QImage m_picture;
    QRegion m_inputRegion;
    bool m_clickThrough = false;
    bool m_allWorkspaces = false;
    // The device-pixel place last asked for and the whole logical pixels it became: while
    // the window stays there, the device pixels are the answer.
    QPoint m_device;
    std::optional<QPoint> m_logical;
};

// The mouse's part of `part` of a picture (ARGB32): the pixels whose alpha is not 0, one
// rectangle per run of a row.
QRegion AlphaRegion(const QImage& image, const QRect& part);

} // namespace Platform
