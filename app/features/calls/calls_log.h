#pragma once

#include <QtCore/QLoggingCategory>

// Debug lines of the one-to-one calls. Never an SDP, a candidate, an ICE server or a TURN
// credential outside debug builds.
Q_DECLARE_LOGGING_CATEGORY(lcCalls)
