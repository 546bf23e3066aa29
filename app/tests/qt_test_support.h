#pragma once
// What the Qt test programs of the desktop program share: one QApplication per test program, and
// message boxes that are recorded instead of shown.

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/modal_boxes.h"

namespace zq::app::testing {

// One QApplication for the whole test program, made before the first test and destroyed after the
// last one (not at exit, when Qt's own globals are already gone). Offscreen unless the caller chose
// a platform.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  int m_argc = 1;
  char m_name[16] = "zq_app_test";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

// Records every box and returns at once, as if the user had pressed OK; `on_show` runs while the box
// would be on the screen.
class RecordingBoxes : public ModalBoxes {
 public:
  void Show(const BoxRequest& box) override {
    shown.push_back(box);
    if (on_show) on_show(box);
  }
  std::vector<BoxRequest> shown;
  std::function<void(const BoxRequest&)> on_show;
};

}  // namespace zq::app::testing
