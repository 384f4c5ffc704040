#include "account_session_test_support.h"
