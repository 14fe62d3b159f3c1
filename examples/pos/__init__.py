# SPDX-License-Identifier: LGPL-2.1-or-later
"""A point-of-sale example: sells one receipt from a JSON file on a Varek fiscal printer."""
