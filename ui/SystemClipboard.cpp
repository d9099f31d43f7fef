#include "ui/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

DeliveryClipboard::Snapshot SystemClipboard::take()
{
    Snapshot snapshot;
    const QMimeData* held = QGuiApplication::clipboard()->mimeData();
    if (!held)
        return snapshot;
    for (const QString& format : held->formats()) {
        const QByteArray data = held->data(format);
        if (!data.isNull())
            snapshot.append({format, data});
    }
    return snapshot;
}

void SystemClipboard::putText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SystemClipboard::restore(const Snapshot& snapshot)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (snapshot.isEmpty()) {
        clipboard->clear();
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data); // the clipboard owns it
}
