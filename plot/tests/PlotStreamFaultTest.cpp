// Allocation-failure sweep over the plot stream reader: an "FPlot"
// resource with a frame, graphs and a compound is read with request K
// failing for K = 0, 1, ... until a read runs whole. A read either ends
// with the whole plot, or says it did not (a text the memory did not
// suffice for reads as empty and breaks the stream), or runs out of memory
// (std::bad_alloc, as the plug-in's new fails) and leaves the caller's plot
// as it was.
//
// This program's operator new asks the countdown too (it links
// faultsim_counting_new), as inside the plug-in, where new goes through the
// heap kit: the reader's graphs, lists and texts fail here as there.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "PlotFixture.h"
#include "faultsim/FaultSim.h"
#include "plot/CompoundGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"

namespace npoveq::plot {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PlotStreamFaultTest : public PlotFixture {
 protected:
  void TearDown() override {
    SetPlotStreamVersion(kPlotStreamVersion);
    PlotFixture::TearDown();
  }

  // A cartesian plot with two function graphs and a compound of both.
  static Bytes Resource() {
    auto plot = std::make_unique<Plot>();
    plot->SetGraphList(std::make_unique<GraphList>());
    auto frame = std::make_unique<CartesianFrame>();
    plot->GetGraphList()->SetFrame(frame.get());
    plot->GetGraphList()->SetKind(GraphList::kCartesianKind);
    plot->SetFrame(std::move(frame));
    for (const char16_t* text : {u"x^2", u"2*x+1"}) {
      std::unique_ptr<PlotItem> graph = std::make_unique<FunctionGraph>();
      static_cast<FunctionGraph*>(graph.get())->SetDisplayText(shell::UnicodeString(text));
      graph->SetShown(1);
      EXPECT_TRUE(plot->GetGraphList()->Add(graph));
    }
    auto compound = std::make_unique<CompoundGraph>();
    const std::int16_t members[] = {0, 1};
    compound->SetMemberSlots(std::span(members));
    std::unique_ptr<PlotItem> item = std::move(compound);
    EXPECT_TRUE(plot->GetGraphList()->Add(item));
    return WritePlotResource(*plot);
  }
};

// The frame kind and the graph type of each slot.
std::vector<int> Shape(const Plot& plot) {
  std::vector<int> shape{plot.GetFrame() != nullptr ? static_cast<int>(plot.GetFrame()->Kind()) : -1};
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    const PlotItem* graph = plot.GetGraphList() != nullptr ? plot.GetGraphList()->GetGraph(slot) : nullptr;
    shape.push_back(graph != nullptr ? graph->Type() : 0);
  }
  return shape;
}

TEST_F(PlotStreamFaultTest, AReadThatRunsOutOfMemoryLeavesThePlotItWasGiven) {
  const Bytes resource = Resource();
  std::unique_ptr<Plot> clean;
  ASSERT_TRUE(ReadPlotResource(resource.data(), resource.size(), clean));
  ASSERT_EQ(WritePlotResource(*clean), resource);
  for (faultsim::FailMode mode : {faultsim::FailMode::Next, faultsim::FailMode::AllLater}) {
    int failures = 0;
    for (std::size_t successes = 0;; ++successes) {
      ASSERT_LT(successes, 2000u) << "the read never ran whole";
      SCOPED_TRACE(::testing::Message() << "request " << successes + 1 << " fails");
      // The plot the caller held before the read.
      auto given = std::make_unique<Plot>();
      const Plot* before = given.get();
      std::unique_ptr<Plot> plot = std::move(given);
      bool read = false;
      bool ranOut = false;
      bool injected = false;
      {
        faultsim::ScopedFailAfter failing(successes, mode);
        try {
          read = ReadPlotResource(resource.data(), resource.size(), plot);
        } catch (const std::bad_alloc&) {
          ranOut = true;
        }
        injected = faultsim::InjectedFailures() > 0;
      }
      if (ranOut) {
        ++failures;
        EXPECT_EQ(plot.get(), before) << "nothing half-built replaces the caller's plot";
        continue;
      }
      ASSERT_NE(plot, nullptr);
      if (!read) {
        // A text the memory did not suffice for reads as empty, and the
        // stream is refused as one that breaks its rules: never whole.
        EXPECT_TRUE(injected);
        ++failures;
        continue;
      }
      if (!injected) {
        EXPECT_EQ(WritePlotResource(*plot), resource) << "the read that ran whole";
        break;
      }
      // A read that says it read the whole plot has every record: the same
      // frame and graphs in the same slots. A text copied later, after the
      // read took it whole, may still come out empty, as every string does
      // when memory runs out.
      EXPECT_EQ(Shape(*plot), Shape(*clean));
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace npoveq::plot
