#include "db/DataSource.h"
#include "db/IBQuery.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ibx::TDataSource;
using ibx::TIBQuery;

TEST(DataSource, LinksBothWaysAndTellsSubscribersUntilUnsubscribed) {
    TIBQuery query;
    TDataSource source;
    source.SetDataSet(&query);
    EXPECT_EQ(query.DataSource(), &source);
    EXPECT_EQ(source.DataSet(), &query);

    int seen = 0;
    const int a = source.Subscribe([&] { ++seen; });
    int b = 0;
    int seenByB = 0;
    // A listener that unsubscribes itself while being told must not upset the others.
    b = source.Subscribe([&] {
        ++seenByB;
        source.Unsubscribe(b);
    });
    source.NotifyStateChange();
    source.NotifyStateChange();
    source.Unsubscribe(a);
    source.NotifyStateChange();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(seenByB, 1);

    TIBQuery other;
    source.SetDataSet(&other);
    EXPECT_EQ(query.DataSource(), nullptr);
    EXPECT_EQ(other.DataSource(), &source);
}

TEST(DataSource, EitherSideMayGoFirst) {
    TIBQuery query;
    {
        TDataSource source;
        source.SetDataSet(&query);
    }
    EXPECT_EQ(query.DataSource(), nullptr);

    TDataSource source;
    {
        TIBQuery shortLived;
        source.SetDataSet(&shortLived);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
}

} // namespace
