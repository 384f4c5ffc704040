#include "Foundation/errors.h"
#include "Foundation/type_name.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(TypeName, NamesTypesWithTheirNamespacesAndKeepsWhatDoesNotDemangle)
{
    EXPECT_EQ(fdn::typeName(typeid(fdn::CancellationError)).toStdString(), "fdn::CancellationError");
    EXPECT_EQ(fdn::typeName(typeid(std::map<int, bool>)).toStdString(),
              "std::map<int, bool, std::less<int>, std::allocator<std::pair<int const, bool> > >");
    EXPECT_EQ(fdn::demangled("_ZN3fdn8typeNameERKSt9type_info").toStdString(), "fdn::typeName(std::type_info const&)");
    EXPECT_EQ(fdn::demangled("not a symbol").toStdString(), "not a symbol");
    EXPECT_TRUE(fdn::demangled(nullptr).isEmpty());
}

} // namespace
