import Foundation

/// A bank account with a running balance.
struct Account {
    let owner: String
    private(set) var balance: Double = 0

    mutating func deposit(_ amount: Double) throws {
        guard amount > 0 else { throw AccountError.invalidAmount }
        balance += amount
    }
}

enum AccountError: Error {
    case invalidAmount
}

var acct = Account(owner: "Ada")
do {
    try acct.deposit(42.5)
    print("Balance for \(acct.owner): \(acct.balance)")
} catch {
    print("failed: \(error)")
}
