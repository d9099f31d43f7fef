#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The launch options, parsed once from the command line before the controller exists. Parsing never fails:
// an unrecognised or malformed argument is skipped or leaves the default.
struct BridgeOptions {
    enum class MockScript { main, burst };

    std::optional<MockScript> mock;
    QString dataDirectory = defaultDataDirectory();
    // Set by "--data-dir": giving a data folder moves the secrets into that folder's development file.
    bool devSecretsFile = false;
    std::optional<quint16> port;
    bool printPairing = false;

    static BridgeOptions parse(const QStringList& arguments);

    // $XDG_DATA_HOME/Pallisor Bridge, or ~/.local/share/Pallisor Bridge.
    static QString defaultDataDirectory();
    // A leading "~" stands for the home folder.
    static QString expandTilde(const QString& path);

    bool operator==(const BridgeOptions&) const = default;
};
