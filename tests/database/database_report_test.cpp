#include <gtest/gtest.h>

#include "database/database_report.hpp"

// A stopped run's figure is a lower bound: a difference is known only where it already exceeds
// the other side's whole figure, and nothing is known where both runs stopped.
TEST(DatabaseReport, WhatIsKnownOfAFigure) {
    struct Case {
        const char *database, *model;
        bool database_whole, model_whole;
        Agreement expected;
    };
    const Case cases[] = {
        {"1/4", "1/4", true, true, Agreement::same},
        {"1/4", "3/4", true, true, Agreement::differs},
        {"1/4", "3/4", false, true, Agreement::not_known},  // the database may yet reach 3/4
        {"3/4", "3/4", false, true, Agreement::not_known},  // and may yet pass it
        {"3/4", "1/4", false, true, Agreement::differs},    // it is already past the whole 1/4
        {"1/4", "3/4", true, false, Agreement::differs},    // the model is already past 1/4
        {"3/4", "1/4", true, false, Agreement::not_known},
        {"3/4", "1/4", false, false, Agreement::not_known},
        {"0", "0", false, false, Agreement::not_known},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agreement_of(mpq_class(c.database), mpq_class(c.model), c.database_whole, c.model_whole), c.expected)
            << c.database << " beside " << c.model << ", whole: " << c.database_whole << " " << c.model_whole;
    }
}
