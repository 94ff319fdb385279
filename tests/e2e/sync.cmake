# SPDX-License-Identifier: GPL-3.0-or-later
tackly_add_e2e_test(sync test_sync.py)
