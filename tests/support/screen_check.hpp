// Whole screens against reviewed reference pictures: the glass as text rows
// ('#' dark) in `dir`/NAME.txt, and a PNG of what the pod shows now in the
// test's temporary folder for review. QV_UPDATE_SCREENS=1 rewrites the
// references from the glass (to be reviewed before they are committed).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace pod_test {

template <class Machine>
std::string screen_text(const Machine& m) {
    std::string s;
    for (const std::string& row : m.glass_text()) s += row + "\n";
    return s;
}

template <class Machine>
void expect_screen(const Machine& m, const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".txt";
    const std::string actual = screen_text(m);
    if (std::getenv("QV_UPDATE_SCREENS") != nullptr) std::ofstream(path) << actual;
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    const std::string review = ::testing::TempDir() + name + ".png";
    m.write_png(review, 4);
    EXPECT_EQ(actual, expected.str()) << name << " differs from " << path << "; now: " << review;
}

} // namespace pod_test
