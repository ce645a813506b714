/*
 * Checks the framework's own class information and its wrapper around shared libraries. The small
 * classes at the top form a family tree, CObject over CBase over CDerived with CUnrelated on a
 * branch of its own, which IsKindOf is asked about. The library tests follow a load that fails and
 * one that succeeds.
 */
#include "framework/Object.h"
#include "framework/RuntimeLibrary.h"

#include <gtest/gtest.h>

namespace {

class CBase : public CObject {
    DECLARE_RUNTIME_CLASS(CBase)
};
class CDerived : public CBase {
    DECLARE_RUNTIME_CLASS(CDerived)
};
class CUnrelated : public CObject {
    DECLARE_RUNTIME_CLASS(CUnrelated)
};

IMPLEMENT_RUNTIME_CLASS(CBase, CObject)
IMPLEMENT_RUNTIME_CLASS(CDerived, CBase)
IMPLEMENT_RUNTIME_CLASS(CUnrelated, CObject)

TEST(RuntimeClass, KnowsItsNameAndParents) {
    // Looked at through a CObject reference, so the answers must come from the object's real
    // class.
    const CDerived derived;
    const CObject& object = derived;
    EXPECT_STREQ(object.GetRuntimeClass()->m_lpszClassName, "CDerived");
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CDerived)));
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CBase)));
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(object.IsKindOf(RUNTIME_CLASS(CUnrelated)));
    // Kinship runs towards the parents: a CBase is no CDerived.
    EXPECT_FALSE(CBase().IsKindOf(RUNTIME_CLASS(CDerived)));
    EXPECT_STREQ(CUnrelated().GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "CObject");
}

TEST(RuntimeLibrary, FailedLoadKeepsTheLoadersReason) {
    CRuntimeLibrary library;
    EXPECT_FALSE(library.Load("/nonexistent/libnothing.so"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.GetLoadError().find("libnothing.so"), std::string::npos)
        << library.GetLoadError();
    EXPECT_EQ(library.GetFunction("anything"), nullptr);
}

TEST(RuntimeLibrary, LooksFunctionsUpByName) {
    CRuntimeLibrary library;
    ASSERT_TRUE(library.Load(FAKE_DRIVER_PATH)) << library.GetLoadError();
    EXPECT_NE(library.GetFunction("vlm7203_cmd"), nullptr);
    EXPECT_EQ(library.GetFunction("vlm7203_no_such_function"), nullptr);
    // Detach hands the handle to the caller, who must Release it.
    HLIBRARY handle = library.Detach();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(CRuntimeLibrary::GetFunction(handle, "vlm7203_cmd"), nullptr)
        << "the handle lives on";
    CRuntimeLibrary::Release(handle);
}

} // namespace
