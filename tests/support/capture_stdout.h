// Test helper: what an action prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

inline std::string captured_stdout(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// What is printed on standard output from its construction to the first text() (or its end).
class capture_stdout {
  public:
    capture_stdout() { testing::internal::CaptureStdout(); }
    ~capture_stdout() { text(); }
    capture_stdout(const capture_stdout&) = delete;
    capture_stdout& operator=(const capture_stdout&) = delete;
    const std::string& text() {
        if (!done_) {
            fflush(stdout);
            text_ = testing::internal::GetCapturedStdout();
            done_ = true;
        }
        return text_;
    }

  private:
    bool done_ = false;
    std::string text_;
};
