#pragma once
// Everything the trace analysis offers: parse_trace, extract_metrics, generate_insights,
// format_trace_summary, digest_trace_parts and the records with their JSON forms.

#include "trace_engine/digest.hpp"
#include "trace_engine/formatter.hpp"
#include "trace_engine/insights.hpp"
#include "trace_engine/model.hpp"
#include "trace_engine/parser.hpp"
