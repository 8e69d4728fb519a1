// The headers that nearly every test file reads, compiled once for all test programs (see
// VV_PCH in tests/CMakeLists.txt). Only headers that define no Qt keyword macros (nothing that
// brings in QObject): a test file that includes Asio must still be able to, after these.
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
