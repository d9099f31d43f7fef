#pragma once

#include <QString>

#include <exception>

// A type text (an envelope's "type" or a wire message's "kind") that names no kind the reader knows. It is
// kept apart from a malformed value so that a reader can drop a newer kind it does not know yet.
struct ProtocolError {
    QString unknownType;

    static ProtocolError unknown(QString type) { return ProtocolError{std::move(type)}; }
    bool operator==(const ProtocolError&) const = default;
};

// Thrown by a family's payload reading; caught where the reading of a document starts, like DecodeFailure.
class UnknownTypeFailure : public std::exception {
public:
    explicit UnknownTypeFailure(QString type) : error{std::move(type)} {}
    const char* what() const noexcept override { return "unknown protocol type"; }
    ProtocolError error;
};
