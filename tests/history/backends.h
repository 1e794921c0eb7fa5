// The two databases a history lives in, as a test parameter: each case runs on an
// SQLite file and on the test server, which is skipped when ZORBEL_TEST_POSTGRESQL names
// none (scripts/postgresql-tests starts one and names it).
#ifndef ZORBEL_HISTORY_BACKENDS_H
#define ZORBEL_HISTORY_BACKENDS_H

#include <gtest/gtest.h>

#include <string>

#include "history_fixture.h"

namespace history_fixture {

class on_each_backend : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        if (GetParam() && test_history::server().empty()) {
            GTEST_SKIP() << "no test server: ZORBEL_TEST_POSTGRESQL is not set "
                            "(scripts/postgresql-tests runs these against one)";
        }
    }
    static bool postgresql() { return GetParam(); }
};

inline std::string backend_name(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "PostgreSQL" : "SQLite";
}

} // namespace history_fixture

#endif
