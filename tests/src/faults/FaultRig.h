#pragma once
// The rig the fault tests share: a private server of this test process (so it may be killed and
// restarted), a proxy in front of it that can drop or stall the program's link, and the real
// window started on a database list of the test's choice.

#include "PrivateServer.h"
#include "Proxy.h"
#include "TestDb.h"
#include "WindowDriver.h"
#include "app/Application.h"
#include "u_L_Tavolix.h"
#include "u_dm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace faults {

namespace fs = std::filesystem;

using testdb::Unique;

using testdb::PrivateServer;

/// The server of this process, started on first use; testdb's scratch databases and second
/// connections go to it from then on.
PrivateServer& Server();

using testdb::Proxy;

/// The real window over a database list, as the program starts it; closed by the fixture.
class Window : public testing::Test {
protected:
    void SetUp() override { Server(); }
    void TearDown() override {
        Close();
        Server().EnsureRunning();
    }

    /// Starts dm and L_Tavolix with `list` as database.txt; returns the boxes start-up showed.
    std::vector<testgui::SeenBox> Start(const std::string& list) { return window_.Start(list); }

    /// Ends the program's part as the program does: the window, then the module. A failure of
    /// the module's release (the server gone) is returned; boxes shown meanwhile are kept.
    std::string Close() {
        const std::string failure = window_.Close();
        closeBoxes_ = window_.CloseBoxes();
        return failure;
    }

    /// Types the text, sets the tick and clicks the run button; the boxes it brought up, also one
    /// raised a moment later from the event loop.
    static std::vector<testgui::SeenBox> Click(const QString& sql, bool ticked) {
        return testgui::WindowDriver::Click(sql, ticked, 50);
    }
    static std::vector<testgui::SeenBox> Click(const std::string& sql, bool ticked) {
        return Click(QString::fromUtf8(sql), ticked);
    }

    static int Rows() { return testgui::WindowDriver::Rows(); }
    static QString Cell(int row, int column) { return testgui::WindowDriver::Cell(row, column); }

    /// The program's own attachment, as the server numbers it.
    std::string ProgramConnection() {
        const auto boxes =
            Click(std::string("select current_connection as c from rdb$database"), false);
        EXPECT_TRUE(boxes.empty());
        return Cell(0, 0).toStdString();
    }

    testgui::WindowDriver window_{"tavolix_faults"};
    std::vector<testgui::SeenBox> closeBoxes_;
};

/// One box whose text contains `part`; the message says what was shown instead.
inline testing::AssertionResult OneBoxWith(const std::vector<testgui::SeenBox>& boxes,
                                           const std::string& part) {
    if (boxes.size() != 1) {
        auto failure = testing::AssertionFailure() << boxes.size() << " boxes";
        for (const auto& b : boxes)
            failure << "; " << testgui::Describe(b).toStdString();
        return failure;
    }
    const std::string text = boxes[0].text.toStdString();
    if (text.find(part) == std::string::npos)
        return testing::AssertionFailure() << "box text [" << text << "] lacks [" << part << "]";
    if (boxes[0].icon != QMessageBox::Critical)
        return testing::AssertionFailure() << "box without the stop icon: " << text;
    return testing::AssertionSuccess() << text;
}

inline std::string Text(const std::vector<testgui::SeenBox>& boxes) {
    std::string all;
    for (const auto& b : boxes)
        all += (all.empty() ? "" : " | ") + b.text.toStdString();
    return all;
}

} // namespace faults
